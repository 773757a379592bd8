// Token::none is whole even for a lexer made while the program starts.
#include <gtest/gtest.h>

#include "brisk/parser/lexer.h"

namespace brisk::parser {
namespace {

// Made during start-up, possibly before any other translation unit has been initialised.
const Lexer kMadeAtStartUp = Lexer::command(Slice(u"x"));

TEST(Token, NoneIsAConstantForLexersMadeAtStartUp) {
    const Token& token = kMadeAtStartUp.token();
    EXPECT_EQ(token.type, TokenType::None);
    EXPECT_TRUE(token.value.hasBuffer());
    EXPECT_EQ(token.length(), 0);
    EXPECT_TRUE(Token::none.value.hasBuffer());
}

}  // namespace
}  // namespace brisk::parser
