// A token: its kind and its text, a view into the text being read.
#pragma once

#include <cstdint>
#include <string_view>

#include "brisk/parser/token_type.h"
#include "brisk/text/pointer_attribute.h"
#include "brisk/text/slice.h"

namespace brisk::parser {

using brisk::text::Slice;

// Borrows its text: `value` views the caller's string, which must outlive the token.
struct BRISK_GSL_POINTER Token {
    TokenType type = TokenType::None;
    Slice value;

    // The token of a state that has read no typed token on its line: (None, an empty view over
    // the empty text).
    static const Token none;

    constexpr Token() = default;
    constexpr Token(TokenType tokenType, Slice text) : type(tokenType), value(text) {}

    std::int32_t length() const { return value.length(); }

    // A token stands for its text wherever a view is expected.
    operator Slice() const { return value; }  // NOLINT(google-explicit-constructor)
};

// A constant, so that a lexer made while another translation unit is being initialised already
// sees it whole.
inline constexpr Token Token::none{TokenType::None, Slice(std::u16string_view(u""))};

}  // namespace brisk::parser
