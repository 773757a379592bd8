/*
 * Bridges the text library to ICU's simple case mappings and general categories. Code units from
 * 0x80 up are mapped one at a time through two tables built on first use, so later calls cost one
 * array read. Whole texts take another path: mapCodePoints joins surrogate pairs, maps each code
 * point and writes the result back as UTF-16. The letter tests settle ASCII by range checks and
 * ask ICU about the rest.
 */
#include "brisk/text/unicode.h"

#include <unicode/uchar.h>

#include <memory>

namespace brisk::text {

namespace detail {

const CaseTables& caseTables() {
    // A static local is initialised once even when several threads arrive together. The tables
    // take 256 KiB (two of 65536 two-byte entries), hence the heap.
    static const std::unique_ptr<const CaseTables> tables = [] {
        auto built = std::make_unique<CaseTables>();
        for (UChar32 c = 0; c < 0x10000; ++c) {
            // Simple mappings of BMP characters stay in the BMP; guard anyway so that a
            // supplementary result never truncates into a wrong code unit.
            const UChar32 up = u_toupper(c);
            const UChar32 low = u_tolower(c);
            built->upper[c] = static_cast<char16_t>(up <= 0xFFFF ? up : c);
            built->lower[c] = static_cast<char16_t>(low <= 0xFFFF ? low : c);
        }
        return std::unique_ptr<const CaseTables>(std::move(built));
    }();
    return *tables;
}

}  // namespace detail

namespace {

template <class Map>
std::u16string mapCodePoints(std::u16string_view text, Map map) {
    std::u16string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const char16_t unit = text[static_cast<size_t>(i++)];
        UChar32 c = unit;
        // i already points past unit here, so a high surrogate at the very end is not paired. A
        // lone surrogate goes through map as its own value.
        if (unit >= 0xD800 && unit < 0xDC00 && i < length) {
            const char16_t next = text[static_cast<size_t>(i)];
            if (next >= 0xDC00 && next < 0xE000) {
                // D801 DC00 gives 0x10000 + (1 << 10) + 0 = 0x10400; its lower case 0x10428 is
                // split below into D801 DC28.
                c = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        const UChar32 mapped = map(c);
        if (U_IS_BMP(mapped)) {
            out.push_back(static_cast<char16_t>(mapped));
        } else {
            const auto supplementary = static_cast<uint32_t>(mapped) - 0x10000U;
            out.push_back(static_cast<char16_t>(0xD800U + (supplementary >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00U + (supplementary & 0x3FFU)));
        }
    }
    return out;
}

}  // namespace

std::u16string toLowerInvariant(std::u16string_view text) {
    return mapCodePoints(text, [](UChar32 c) { return u_tolower(c); });
}

std::u16string toUpperInvariant(std::u16string_view text) {
    return mapCodePoints(text, [](UChar32 c) { return u_toupper(c); });
}

bool isLetter(char16_t c) noexcept {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    // Surrogate code units have a category of their own, so either half of a supplementary letter
    // gives false.
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            return false;
    }
}

bool isLetterOrDigit(char16_t c) noexcept {
    if (c < 0x80) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    return isLetter(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace brisk::text
