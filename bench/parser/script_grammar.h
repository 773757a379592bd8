// A reader of the benchmark's mixed script driven by its grammar, as a parser uses the lexer:
// each token is read by the one reader its place in the grammar calls for (picked by the class
// of the character at the token start where the grammar leaves a choice), and the kind of every
// token read is checked.
//
//   line       := blank | comment | statement
//   statement  := "let" id assignOp expr
//               | "if" expr "then" command
//               | "while" expr "do" id assignOp expr ";" expr
//   command    := "say" richString plainString size colour colour dice dice @tag $tag
//                 (binaryOp operand)*
//   expr       := operand (binaryOp operand)*
//   operand    := unaryOp operand | number | truth | flag
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "brisk/parser/lexer.h"

namespace bench {

class ScriptGrammar {
public:
    explicit ScriptGrammar(brisk::parser::Lexer lexer) : m_lexer(std::move(lexer)) {}

    // Reads the whole script; false when a token was not where the grammar wants it, or not of
    // the kind it expects.
    bool read();
    std::size_t tokens() const { return m_tokens; }

private:
    using TokenType = brisk::parser::TokenType;

    bool statement();
    bool command();
    bool expression();
    bool expressionTail();
    bool operand();
    // Reads a token the grammar asks for and checks its kind. The last token is kept per line,
    // so a token followed by a line continuation leaves none to check.
    template <typename Read>
    bool take(TokenType expected, Read read) {
        const std::int32_t line = m_lexer.stream()->line();
        if (!read() || (m_lexer.stream()->line() == line && m_lexer.token().type != expected)) {
            return false;
        }
        ++m_tokens;
        return true;
    }

    brisk::parser::Lexer m_lexer;
    std::size_t m_tokens = 0;
    // Reused for every text a reader gives, so that reading allocates only while it grows.
    std::u16string m_text;
    // The keyword or operator last read, as its list spells it.
    std::u16string_view m_word;
};

}  // namespace bench
