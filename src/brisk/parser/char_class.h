// CharClass: what a character at a token start can begin, so that a parser driven by its grammar
// picks the one reader for the token there instead of trying readers until one accepts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brisk::parser {

enum class CharClass : std::uint8_t {
    End,     // no character: the line is used up
    Blank,   // space, TAB, LF, CR
    Letter,  // A to Z, a to z and the underscore: identifiers, keywords, truth words, flags
    Digit,   // 0 to 9: numbers, sizes, dice, colours
    Quote,   // the apostrophe and the double quotation mark: strings
    Symbol,  // the other delimiters: operators, prefixes of tags, punctuation
    Other,   // the rest, every character outside ASCII included
};

// The delimiters, 35 characters: a token that needs one behind it ends at one of them (or at the
// end of its line). Letters, digits, the underscore and everything outside ASCII are not
// delimiters.
inline constexpr std::u16string_view kDelimiters = u" \t\n\r!~-+*/\\#%=&|><^()[]{},?:;$@.'\"`";

namespace detail {

constexpr std::array<CharClass, 128> charClasses() {
    std::array<CharClass, 128> table{};
    table.fill(CharClass::Other);
    for (const char16_t ch : kDelimiters) {
        table[ch] = CharClass::Symbol;
    }
    for (const char16_t ch : std::u16string_view(u" \t\n\r")) {
        table[ch] = CharClass::Blank;
    }
    table[u'\''] = CharClass::Quote;
    table[u'"'] = CharClass::Quote;
    for (char16_t ch = u'A'; ch <= u'Z'; ++ch) {
        table[ch] = CharClass::Letter;
    }
    for (char16_t ch = u'a'; ch <= u'z'; ++ch) {
        table[ch] = CharClass::Letter;
    }
    for (char16_t ch = u'0'; ch <= u'9'; ++ch) {
        table[ch] = CharClass::Digit;
    }
    table[u'_'] = CharClass::Letter;
    return table;
}

inline constexpr std::array<CharClass, 128> kCharClasses = charClasses();

}  // namespace detail

constexpr CharClass classOf(char16_t ch) {
    return ch < 128 ? detail::kCharClasses[ch] : CharClass::Other;
}

// Blanks, quotes and symbols are exactly the delimiters.
constexpr bool isDelimiter(char16_t ch) {
    const CharClass cls = classOf(ch);
    return cls == CharClass::Blank || cls == CharClass::Quote || cls == CharClass::Symbol;
}

}  // namespace brisk::parser
