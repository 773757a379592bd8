// The kinds of token the parser hands out: a category in the low bits, a sub-kind in bits 16-64.
#pragma once

#include <cstdint>

namespace brisk::parser {

enum class TokenType : std::int32_t {
    None = 0,
    Operator = 1,
    Value = 2,
    Symbol = 4,
    Other = 8,
    String = Value + 16,
    Regex = Value + 32,
    Number = Value + 64,
    Identifier = Symbol + 16,
    Reference = Symbol + 32,
    Keyword = Symbol + 64,
    Empty = 2048,
};

}  // namespace brisk::parser
