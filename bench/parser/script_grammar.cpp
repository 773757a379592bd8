// The grammar-driven reader of the mixed script.
#include "script_grammar.h"

#include "brisk/parser/token_list.h"

namespace bench {

using brisk::parser::CharClass;
using brisk::parser::Color;
using brisk::parser::TokenList;
using brisk::parser::Vector2Int;
using brisk::text::Slice;

namespace {

// Built on the first call and reused, so reading a statement does not pay for building the list.
const TokenList& statementKeywords() {
    static const TokenList list({u"let", u"if", u"while"}, true);
    return list;
}

// A cheap first test on one character, which lets through words such as `flag`; boolVal still
// decides.
bool startsTruthWord(char16_t ch) {
    return ch == u't' || ch == u'T' || ch == u'f' || ch == u'F';
}

}  // namespace

// Each turn of the loop has to move the lexer on, by end() or skip(), or it would not finish.
// Blank and comment lines add nothing to the token count. The first failure stops the pass.
bool ScriptGrammar::read() {
    while (!m_lexer.eos()) {
        if (!m_lexer.start()) {
            m_lexer.end();  // a blank line
            continue;
        }
        if (m_lexer.comment()) {
            m_lexer.skip();
            continue;
        }
        if (!statement() || !m_lexer.end()) {
            return false;
        }
    }
    return true;
}

bool ScriptGrammar::statement() {
    if (!take(TokenType::Keyword, [&] { return m_lexer.keyword(m_word, statementKeywords()); })) {
        return false;
    }
    Slice name;
    // The three keywords differ in their first letter, so that letter picks the branch, with
    // `while` as the default. The choice is made before assignOp overwrites m_word.
    switch (m_word.front()) {
        case u'l':
            return take(TokenType::Identifier, [&] { return m_lexer.id(name); }) &&
                   take(TokenType::Operator, [&] { return m_lexer.assignOp(m_word); }) &&
                   expression();
        case u'i':
            return expression() &&
                   take(TokenType::Keyword, [&] { return m_lexer.keyword(u"then"); }) && command();
        default:
            // `while count <= .25 do count += 1; flag.a.b || false` comes to 12 tokens, counting
            // the keyword already read. The second expression stops at `;`, which op then takes.
            return expression() &&
                   take(TokenType::Keyword, [&] { return m_lexer.keyword(u"do"); }) &&
                   take(TokenType::Identifier, [&] { return m_lexer.id(name); }) &&
                   take(TokenType::Operator, [&] { return m_lexer.assignOp(m_word); }) &&
                   expression() && take(TokenType::Operator, [&] { return m_lexer.op(u";"); }) &&
                   expression();
    }
}

// The && chain reads the parts strictly in order and stops at the first refusal. Both strings
// share m_text, so the second replaces the first. The sample command gives 14 tokens: ten here and
// four from the tail `>= 17 != 4294967295`.
bool ScriptGrammar::command() {
    Slice tag;
    Vector2Int size;
    Color colour;
    std::int32_t rolls = 0;
    std::int32_t sides = 0;
    std::int32_t pick = 0;
    return take(TokenType::Keyword, [&] { return m_lexer.keyword(u"say"); }) &&
           take(TokenType::String, [&] { return m_lexer.stringVal(m_text, true); }) &&
           take(TokenType::String, [&] { return m_lexer.stringVal(m_text, false); }) &&
           take(TokenType::Value, [&] { return m_lexer.size(size); }) &&
           take(TokenType::Value, [&] { return m_lexer.color(colour); }) &&
           take(TokenType::Value, [&] { return m_lexer.color(colour); }) &&
           take(TokenType::Other, [&] { return m_lexer.dice(rolls, sides, pick); }) &&
           take(TokenType::Other, [&] { return m_lexer.dice(rolls, sides, pick); }) &&
           take(TokenType::Symbol, [&] { return m_lexer.tag(u'@', tag); }) &&
           take(TokenType::Symbol, [&] { return m_lexer.tag(u'$', tag); }) && expressionTail();
}

bool ScriptGrammar::expression() {
    return operand() && expressionTail();
}

// Reads operator and operand pairs in a flat run, without precedence. No operator at all is a
// success, but an operator without an operand after it fails.
bool ScriptGrammar::expressionTail() {
    // An operator follows while the token start holds a symbol other than the statement's `;`.
    while (m_lexer.startClass() == CharClass::Symbol && m_lexer.peek() != u';') {
        if (!take(TokenType::Operator, [&] { return m_lexer.binaryOp(m_word); }) || !operand()) {
            return false;
        }
    }
    return true;
}

bool ScriptGrammar::operand() {
    float number = 0.0f;
    bool truth = false;
    Slice flag;
    switch (m_lexer.startClass()) {
        case CharClass::Digit:
            return take(TokenType::Number, [&] { return m_lexer.floatVal(number, false); });
        case CharClass::Letter:
            // Truth words are the grammar's reserved words; any other word is a flag.
            if (startsTruthWord(m_lexer.peek()) && m_lexer.boolVal(truth)) {
                // boolVal has already consumed the word in the condition, so take gets a reader
                // that reads nothing and just checks the kind and counts the token.
                return take(TokenType::Value, [] { return true; });
            }
            return take(TokenType::Symbol, [&] { return m_lexer.flag(flag); });
        case CharClass::Symbol:
            // A number such as .25 starts with a symbol, so the dot has to be tested before the
            // unary operators.
            if (m_lexer.peek() == u'.') {
                return take(TokenType::Number, [&] { return m_lexer.floatVal(number, false); });
            }
            // Recurses for the operand behind the operator, so operators can stack; -42 counts as
            // two tokens.
            return take(TokenType::Operator, [&] { return m_lexer.unaryOp(m_word); }) && operand();
        default:
            return false;
    }
}

}  // namespace bench
