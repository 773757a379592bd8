/*
 * Picks a decoder from the leading byte-order mark, strips the mark and decodes the rest; UTF-16
 * input also ends in the UTF-8 decoder, so ill-formed text is replaced alike.
 */
#include "installer/json_text.h"

#include <cstddef>

#include "brisk/text/utf.h"

namespace installer {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Going through unsigned char prevents sign extension where char is signed: byte 0xFF gives
// 0x00FF, not 0xFFFF.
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
        // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        units.push_back(bigEndian ? static_cast<char16_t>(first << 8 | second)
                                  : static_cast<char16_t>(second << 8 | first));
    }
    // An odd length leaves one byte without a partner, which becomes the extra unit reserved
    // above.
    if (index < bytes.size()) {
        units.push_back(u'\uFFFD');
    }
    // Round trip through UTF-8 so that lone surrogates become U+FFFD as they do for UTF-8 input.
    return brisk::text::fromUtf8(brisk::text::toUtf8(units));
}

}  // namespace

std::u16string decodeText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) {
        return brisk::text::fromUtf8(bytes.substr(kUtf8Bom.size()));
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        return decodeUtf16(bytes.substr(kUtf16LeBom.size()), false);
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        return decodeUtf16(bytes.substr(kUtf16BeBom.size()), true);
    }
    return brisk::text::fromUtf8(bytes);
}

}  // namespace installer
