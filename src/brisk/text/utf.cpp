/*
 * Converts between UTF-16 and UTF-8 through ICU and decodes whole files by their byte-order mark.
 * decodeText strips the mark and picks a decoder; the UTF-16 and UTF-32 ones assemble code units
 * by hand, while UTF-8 and unmarked input go straight to fromUtf8. Ill-formed input turns into
 * U+FFFD on each path, so exceptions are left for oversized texts, failed allocations and errors
 * ICU reports.
 */
#include "brisk/text/utf.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstddef>
#include <stdexcept>

namespace brisk::text {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// ICU takes lengths as int32_t and reads -1 as "NUL-terminated", so a size that does not fit must
// be refused before the cast.
int32_t checkedLength(size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) {
        throw std::length_error("text too long to convert");
    }
    return static_cast<int32_t>(size);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Tested before UTF-16 LE, whose mark begins the same way.
constexpr std::string_view kUtf32LeBom{"\xFF\xFE\0\0", 4};
// The explicit length matters: built from the bare literal, the view would stop at the leading NUL
// and be empty, and every text starts with an empty mark.
constexpr std::string_view kUtf32BeBom{"\0\0\xFE\xFF", 4};

// Goes through unsigned char because char may be signed: 0xE9 would otherwise widen to 0xFFE9 and
// spoil the other byte when the two are combined.
char16_t byteAt(std::string_view bytes, std::size_t index) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[index]));
}

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    std::size_t index = 0;
    for (; index + 1 < bytes.size(); index += 2) {
        const char16_t first = byteAt(bytes, index);
        const char16_t second = byteAt(bytes, index + 1);
        units.push_back(bigEndian ? static_cast<char16_t>(first << 8 | second)
                                  : static_cast<char16_t>(second << 8 | first));
    }
    // An odd byte count leaves one byte over, half a unit.
    if (index < bytes.size()) {
        units.push_back(u'\uFFFD');
    }
    // Round trip through UTF-8 so that lone surrogates become U+FFFD as they do for UTF-8 input.
    return fromUtf8(toUtf8(units));
}

std::u16string decodeUtf32(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 4 + 1);
    std::size_t index = 0;
    for (; index + 3 < bytes.size(); index += 4) {
        char32_t point = 0;
        for (std::size_t byte = 0; byte < 4; ++byte) {
            // Bytes are taken most significant first in both orders: little-endian 00 F6 01 00 is
            // read from its last byte back, giving 0x1F600, which is stored below as D83D DE00.
            const std::size_t at = bigEndian ? index + byte : index + 3 - byte;
            point = point << 8 | byteAt(bytes, at);
        }
        // Beyond Unicode and surrogate code points are ill-formed, as in the other encodings.
        if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            point = static_cast<char32_t>(kReplacement);
        }
        if (point > 0xFFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    // One to three leftover bytes together give a single U+FFFD.
    if (index < bytes.size()) {
        units.push_back(u'\uFFFD');
    }
    return units;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    const int32_t length = checkedLength(text.size());
    // Three bytes per unit is the worst case, since a surrogate pair needs four bytes for its two
    // units. The tripled size must fit int32_t as well, so texts above 715827882 units fail with
    // length_error.
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), checkedLength(out.size()), &written, text.data(), length,
                       kReplacement, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("UTF-16 to UTF-8 conversion failed: ") +
                                 u_errorName(status));
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int32_t length = checkedLength(text.size());
    // No UTF-8 sequence yields more units than it has bytes, so one unit per byte is enough. Pure
    // ASCII fills the buffer exactly; ICU then reports the missing terminator as a warning, which
    // U_FAILURE does not count.
    std::u16string out(static_cast<size_t>(length), u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &written, text.data(), length, kReplacement, nullptr,
                         &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("UTF-8 to UTF-16 conversion failed: ") +
                                 u_errorName(status));
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

std::u16string decodeText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        return fromUtf8(bytes.substr(kUtf8Bom.size()));
    }
    if (bytes.starts_with(kUtf32LeBom)) {
        return decodeUtf32(bytes.substr(kUtf32LeBom.size()), false);
    }
    if (bytes.starts_with(kUtf32BeBom)) {
        return decodeUtf32(bytes.substr(kUtf32BeBom.size()), true);
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        return decodeUtf16(bytes.substr(kUtf16LeBom.size()), false);
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        return decodeUtf16(bytes.substr(kUtf16BeBom.size()), true);
    }
    return fromUtf8(bytes);
}

}  // namespace brisk::text
