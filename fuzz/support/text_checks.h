// Checks on the installer's decoding of whole text files: a byte-order mark selects UTF-8,
// UTF-16LE or UTF-16BE and is skipped, and what comes out is well-formed UTF-16.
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

// The same text behind each byte-order mark decodes to the same units as the bytes without one.
inline void checkByteOrderMarks(std::string_view bytes) {
    const std::u16string text = brisk::text::decodeText(bytes);
    require(wellFormedUtf16(text), "a decoded text holds a lone surrogate");
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
        bytes.starts_with("\xFE\xFF")) {
        return;
    }
    require(brisk::text::decodeText("\xEF\xBB\xBF" + std::string(bytes)) == text,
            "a UTF-8 byte-order mark is skipped");
    require(brisk::text::decodeText("\xFF\xFE" + encodeUtf16(text, false)) == text,
            "a UTF-16LE byte-order mark selects UTF-16LE");
    require(brisk::text::decodeText("\xFE\xFF" + encodeUtf16(text, true)) == text,
            "a UTF-16BE byte-order mark selects UTF-16BE");
}

}  // namespace fuzz
