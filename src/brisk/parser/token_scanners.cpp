// The token stream's scanners: numbers, regular-expression literals, identifiers, names, given
// words and symbols, the longest of a list of them, and truth words.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brisk/parser/token_stream.h"

namespace brisk::parser {

namespace {

enum CharClass : std::uint8_t { kLetter = 1, kDigit = 2, kUnderscore = 4, kNamePunct = 8 };

constexpr std::array<std::uint8_t, 128> charClasses() {
    std::array<std::uint8_t, 128> table{};
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        table[c] = kLetter;
        table[c + (u'a' - u'A')] = kLetter;
    }
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        table[c] = kDigit;
    }
    table[u'_'] = kUnderscore;
    table[u'.'] = kNamePunct;
    table[u'-'] = kNamePunct;
    return table;
}

constexpr std::array<std::uint8_t, 128> kCharClasses = charClasses();

// Only ASCII letters, digits and the few punctuation marks count; nothing outside ASCII does.
constexpr bool isClass(char16_t ch, unsigned classes) {
    return ch < 128 && (kCharClasses[ch] & classes) != 0;
}

constexpr bool isIdentifierStart(char16_t ch) {
    return isClass(ch, kLetter | kUnderscore);
}

constexpr bool isIdentifierChar(char16_t ch) {
    return isClass(ch, kLetter | kDigit | kUnderscore);
}

constexpr bool isNameChar(char16_t ch) {
    return isClass(ch, kLetter | kDigit | kUnderscore | kNamePunct);
}

#if defined(__SSE2__)
// Sixteen code units as bytes. Every unit above 0xFF becomes 0xFF or 0x00, neither of which is
// a name character.
__m128i toBytes(__m128i low, __m128i high) {
    return _mm_packus_epi16(low, high);
}

// Whether each byte lies in [low, low + count), compared unsigned.
__m128i inRange(__m128i bytes, char low, char count) {
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(count - 1))),
                          offset);
}

// All ones in the bytes that are a name character: A to Z, a to z, 0 to 9, '-', '.', '_'.
__m128i nameBytes(__m128i bytes) {
    // Setting bit 5 folds A to Z onto a to z and moves no other byte into that range.
    const __m128i letters = inRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digits = inRange(bytes, '0', 10);
    // '-' and '.' are neighbours.
    const __m128i punct = inRange(bytes, '-', 2);
    const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    return _mm_or_si128(_mm_or_si128(letters, digits), _mm_or_si128(punct, underscore));
}
#endif

}  // namespace

bool TokenStream::nextNumber(Slice& value, bool isDecimal, bool isSigned) {
    State& s = r.state;
    value = Slice();
    // A local cursor, stored once at the end: the loop then stays in registers.
    const std::int32_t start = s.next;
    const std::int32_t end = s.lineEnd;
    std::int32_t i = start;
    if (i == end) {
        return false;
    }
    if (isSigned && p[i] == u'-' && ++i == end) {
        s.next = i;
        return false;
    }
    bool pointAllowed = isDecimal;
    std::int32_t digits = 0;
    for (; i < end; ++i) {
        const char16_t c = p[i];
        if (pointAllowed && c == u'.') {
            pointAllowed = false;
        } else if (isDigit(c)) {
            ++digits;
        } else {
            break;
        }
    }
    s.next = i;
    if (digits == 0) {
        return false;
    }
    value = view(start, i);
    return true;
}

bool TokenStream::nextRegex(std::u16string& value, RegexOptions& options) {
    State& s = r.state;
    value.clear();
    options = RegexOptions::None;
    if (s.next == s.lineEnd || p[s.next] != u'/') {
        return false;
    }
    const std::int32_t start = s.next + 1;
    std::int32_t i = start;
    for (;; ++i) {
        if (i >= s.lineEnd) {
            s.next = s.lineEnd;
            return false;
        }
        if (p[i] == u'\\') {
            ++i;  // the escaped character stays in the pattern as written
        } else if (p[i] == u'/') {
            break;
        }
    }
    value.assign(p + start, p + i);
    s.next = i;
    for (;;) {
        if (++s.next == s.lineEnd) {
            return true;
        }
        RegexOptions option = RegexOptions::None;
        switch (p[s.next]) {
            case u'i':
                option = RegexOptions::IgnoreCase;
                break;
            case u'm':
                option = RegexOptions::Multiline;
                break;
            case u's':
                option = RegexOptions::Singleline;
                break;
            default:
                return true;
        }
        if ((options & option) != RegexOptions::None) {
            return true;  // a letter given twice ends the options
        }
        options |= option;
    }
}

bool TokenStream::nextIdentifier(Slice& value) {
    State& s = r.state;
    value = Slice();
    if (s.next == s.lineEnd || !isIdentifierStart(p[s.next])) {
        return false;
    }
    const std::int32_t start = s.next;
    std::int32_t i = start + 1;
    while (i < s.lineEnd && isIdentifierChar(p[i])) {
        ++i;
    }
    s.next = i;
    value = view(start, i);
    return true;
}

std::int32_t TokenStream::nameEnd(std::int32_t from, std::int32_t to) const {
    std::int32_t i = from;
#if defined(__SSE2__)
    // Sixteen code units a round while the text holds them; the loads may look past `to`, and
    // the result is cut back to it.
    for (; i < to && n - i >= 16; i += 16) {
        const auto* units = reinterpret_cast<const __m128i*>(p + i);
        const __m128i bytes = toBytes(_mm_loadu_si128(units), _mm_loadu_si128(units + 1));
        const auto others =
            ~static_cast<std::uint32_t>(_mm_movemask_epi8(nameBytes(bytes))) & 0xFFFFU;
        if (others != 0) {
            return std::min(to, i + std::countr_zero(others));
        }
    }
    i = std::min(i, to);
#endif
    while (i < to && isNameChar(p[i])) {
        ++i;
    }
    return i;
}

bool TokenStream::nextToken(bool ignoreCase, std::u16string_view value) {
    if (!matchesAt(r.state.next, value, ignoreCase)) {
        return false;
    }
    r.state.next += static_cast<std::int32_t>(value.size());
    return true;
}

bool TokenStream::equalIgnoringCase(const char16_t* units, std::u16string_view text) {
    // The case mapping only where the units differ.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (units[i] != text[i] &&
            brisk::text::toUpperInvariant(units[i]) != brisk::text::toUpperInvariant(text[i])) {
            return false;
        }
    }
    return true;
}

bool TokenStream::nextToken(std::u16string& value, bool ignoreCase,
                            std::span<const std::u16string> tokenList) {
    if (const std::u16string* match = firstMatch(tokenList, ignoreCase)) {
        value.assign(*match);
        r.state.next += static_cast<std::int32_t>(match->size());
        return true;
    }
    value.clear();
    return false;
}

bool TokenStream::nextToken(std::u16string_view& value, const TokenList& tokenList) {
    State& s = r.state;
    if (s.next < s.lineEnd) {
        for (const TokenList::Spelling& candidate : tokenList.candidates(p[s.next])) {
            const std::u16string_view token = tokenList.spelling(candidate);
            if (matchesAt(s.next, token, tokenList.ignoreCase())) {
                value = token;
                s.next += static_cast<std::int32_t>(token.size());
                return true;
            }
        }
    }
    value = {};
    return tokenList.hasEmpty();  // the empty token matches anywhere and moves nothing
}

std::vector<std::u16string> TokenStream::sorted(std::span<const std::u16string> tokenList,
                                                bool ignoreCase) {
    std::vector<std::u16string> list(tokenList.begin(), tokenList.end());
    std::sort(list.begin(), list.end(), [ignoreCase](const Slice& a, const Slice& b) {
        const int byRule = Slice::compare(a, b, ignoreCase);
        return byRule != 0 ? byRule > 0 : a.CompareTo(b) > 0;
    });
    return list;
}

bool TokenStream::nextBool(bool& value, bool ignoreCase, std::u16string_view trueValue,
                           std::u16string_view falseValue) {
    value = false;
    if (nextToken(ignoreCase, trueValue)) {
        value = true;
        return true;
    }
    return nextToken(ignoreCase, falseValue);
}

}  // namespace brisk::parser
