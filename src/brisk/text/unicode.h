// Unicode facts the text library needs, taken from ICU: the culture-invariant simple case mapping
// of single UTF-16 code units, whole-text case mapping, and the letter-or-digit test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brisk::text {

namespace detail {
// One entry per code unit, filled from ICU on first use and only read afterwards.
struct CaseTables {
    char16_t upper[0x10000];
    char16_t lower[0x10000];
};
const CaseTables& caseTables();
}  // namespace detail

// Simple case mapping of one code unit; surrogate code units map to themselves.
inline char16_t toUpperInvariant(char16_t c) noexcept {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    }
    return detail::caseTables().upper[c];
}

inline char16_t toLowerInvariant(char16_t c) noexcept {
    if (c < 0x80) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    }
    return detail::caseTables().lower[c];
}

// Whole texts under the invariant simple mapping, by code point (so a surrogate pair maps as
// the character it encodes).
std::u16string toLowerInvariant(std::u16string_view text);
std::u16string toUpperInvariant(std::u16string_view text);

// A single code unit of general category Lu, Ll, Lt, Lm, Lo or Nd.
bool isLetterOrDigit(char16_t c) noexcept;
// A single code unit of a letter category (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char16_t c) noexcept;

}  // namespace brisk::text
