// Checks on the installer's decoding of whole text files: a byte-order mark selects UTF-8,
// UTF-16LE, UTF-16BE, UTF-32LE or UTF-32BE and is skipped, and what comes out is well-formed
// UTF-16. The checks hold the decoder against itself across the marks, the text behind each mark
// encoded here from the encodings' definitions; that plain bytes decode right is left to the
// decoder's own tests.
#pragma once

#include <string>
#include <string_view>

#include "brisk/text/utf.h"
#include "support/fuzz_check.h"

namespace fuzz {

inline bool wellFormedUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

inline std::string encodeUtf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Well-formed UTF-16 text as UTF-32 code points in the given byte order.
inline std::string encodeUtf32(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t point = text[i];
        if (point >= 0xD800 && point <= 0xDBFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        for (int byte = 0; byte < 4; ++byte) {
            const int shift = bigEndian ? 24 - 8 * byte : 8 * byte;
            bytes += static_cast<char>((point >> shift) & 0xFF);
        }
    }
    return bytes;
}

// The same text behind each byte-order mark decodes to the same units as the bytes without one.
inline void checkByteOrderMarks(std::string_view bytes) {
    const std::u16string text = brisk::text::decodeText(bytes);
    require(wellFormedUtf16(text), "a decoded text holds a lone surrogate");
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
        bytes.starts_with("\xFE\xFF") || bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        return;
    }
    require(brisk::text::decodeText("\xEF\xBB\xBF" + std::string(bytes)) == text,
            "a UTF-8 byte-order mark is skipped");
    // FF FE 00 00 is the UTF-32LE mark, so a UTF-16LE text cannot begin with U+0000.
    if (!text.starts_with(u'\0')) {
        require(brisk::text::decodeText("\xFF\xFE" + encodeUtf16(text, false)) == text,
                "a UTF-16LE byte-order mark selects UTF-16LE");
    }
    require(brisk::text::decodeText("\xFE\xFF" + encodeUtf16(text, true)) == text,
            "a UTF-16BE byte-order mark selects UTF-16BE");
    require(
        brisk::text::decodeText(std::string("\xFF\xFE\0\0", 4) + encodeUtf32(text, false)) == text,
        "a UTF-32LE byte-order mark selects UTF-32LE");
    require(
        brisk::text::decodeText(std::string("\0\0\xFE\xFF", 4) + encodeUtf32(text, true)) == text,
        "a UTF-32BE byte-order mark selects UTF-32BE");
}

}  // namespace fuzz
