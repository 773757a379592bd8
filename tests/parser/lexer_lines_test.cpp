// The lexer's line-level operations, and the line-by-line reading pattern built on them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brisk/parser/lexer.h"

namespace brisk::parser {
namespace {

using Records = std::vector<std::pair<std::u16string, std::u16string>>;

// The pattern of a `name version` line format: blank and comment lines and lines without a name
// are skipped, the rest of a named line is its value.
Records readRecords(const std::u16string& text) {
    // Each pass handles one situation: a blank rest of line, a line to skip, or a name with its
    // value. After line() the lexer stands at the end of its line, and a later pass moves on from
    // there.
    Records records;
    Lexer lexer = Lexer::script(Slice(text));
    while (!lexer.eos()) {
        // False means nothing but blanks is left on the line. end() then has to move to the next
        // line, or the loop would stay where it is.
        if (!lexer.start()) {
            lexer.end();
            continue;
        }
        std::u16string name;
        if (lexer.comment() || !lexer.name(name)) {
            lexer.skip();
            continue;
        }
        const Slice rest = lexer.line();
        // Drops a name without a value. In "core # old" the comment is passed together with the
        // name, so the rest is empty there too.
        if (rest.length() != 0) {
            records.emplace_back(name, rest.ToString());
        }
    }
    return records;
}

TEST(LexerLines, ReadingALineFormat) {
    // Rows worth knowing: a lone carriage return ends a line; trailing blanks and a # inside the
    // value belong to the value; the value starts right behind the name, so core=2.0 gives =2.0. A
    // backslash at the line end joins the next line, so "core", backslash, empty line yields a
    // name without a value and no record.
    const std::vector<std::pair<std::u16string, Records>> cases = {
        {u"", {}},
        {u"\n  \n# only comments\n", {}},
        {u"#installed bundles\ncore 2.0.0\nmusic\t1.4", {{u"core", u"2.0.0"}, {u"music", u"1.4"}}},
        {u"  core 2.0.0", {{u"core", u"2.0.0"}}},
        {u"core 2.0.0\r\nx 1\r\n", {{u"core", u"2.0.0"}, {u"x", u"1"}}},
        {u"core 2.0.0\rx 1", {{u"core", u"2.0.0"}, {u"x", u"1"}}},
        {u"core 2.0.0   ", {{u"core", u"2.0.0   "}}},
        {u"core 2.0.0 # old", {{u"core", u"2.0.0 # old"}}},
        {u"core\ncore   \ncore # old\n#core 2.0.0", {}},
        {u"core=2.0\n-x 1", {{u"core", u"=2.0"}, {u"-x", u"1"}}},
        {u"core\u00e9 1\n\u00e9 2\n* 3", {}},
        {u"core \\\n2.0", {{u"core", u"2.0"}}},
        {u"core \\ # note\n  2.0", {{u"core", u"2.0"}}},
        {u"core \\\n\nx 1", {{u"x", u"1"}}},
        {u"\\\ncore 1", {{u"core", u"1"}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(readRecords(text), expected);
    }
}

TEST(LexerLines, BlankLineMovesOnWithEnd) {
    const std::u16string text = u"   \nx";
    Lexer lexer = Lexer::script(Slice(text));
    EXPECT_FALSE(lexer.start());
    EXPECT_TRUE(lexer.end());
    // Lines and columns count from 0, so this is the first column of the second line.
    EXPECT_EQ(lexer.position(), (TokenStream::Position{1, 0}));
}

TEST(LexerLines, CommentLineIsRecognisedNotCollected) {
    const std::u16string text = u"  # note\nx";
    Lexer lexer = Lexer::script(Slice(text));
    EXPECT_TRUE(lexer.start());
    EXPECT_TRUE(lexer.comment());
    // comment() merely tests what stands at the token start; the list is filled when the lexer
    // advances past a comment. skip() then drops the line without adding to it.
    EXPECT_TRUE(lexer.comments()->empty());
    lexer.skip();
    EXPECT_EQ(lexer.position(), (TokenStream::Position{1, 0}));
    EXPECT_FALSE(lexer.comment());
}

// Follows one line through its stages by the token type: Value after the name, Other after the
// rest of the line, None once end() has moved to a new line.
TEST(LexerLines, NameThenRestOfLine) {
    const std::u16string text = u"core 2.0\nnext";
    Lexer lexer = Lexer::script(Slice(text));
    ASSERT_TRUE(lexer.start());
    Slice name;
    ASSERT_TRUE(lexer.name(name));
    EXPECT_EQ(name.ToString(), u"core");
    EXPECT_EQ(lexer.token().type, TokenType::Value);
    // Reading a name also passes the blanks behind it: four letters and one blank make column 5,
    // so line() returns 2.0 without a leading blank.
    EXPECT_EQ(lexer.position().column, 5);
    EXPECT_FALSE(lexer.end());  // tokens remain: no move
    EXPECT_EQ(lexer.position().column, 5);
    EXPECT_EQ(lexer.line().ToString(), u"2.0");
    EXPECT_EQ(lexer.token().type, TokenType::Other);
    EXPECT_TRUE(lexer.eol());
    EXPECT_TRUE(lexer.end());
    EXPECT_EQ(lexer.position(), (TokenStream::Position{1, 0}));
    EXPECT_EQ(lexer.token().type, TokenType::None);
}

TEST(LexerLines, CommentBehindANameIsCollected) {
    const std::u16string text = u"core # old";
    Lexer lexer = Lexer::script(Slice(text));
    ASSERT_TRUE(lexer.start());
    Name name;
    ASSERT_TRUE(lexer.name(name));
    EXPECT_EQ(name.ToString(), u"core");
    ASSERT_EQ(lexer.comments()->size(), 1U);
    // The collected text starts directly behind the # and keeps its blank.
    EXPECT_EQ((*lexer.comments())[0].ToString(), u" old");
    EXPECT_EQ(lexer.line().length(), 0);
    EXPECT_TRUE(lexer.eos());
}

TEST(LexerLines, NameNeedsADelimiterBehindIt) {
    // An é directly behind the letters refuses the whole name instead of cutting it short, while =
    // and ! and the end of the text all end a name.
    const std::vector<std::pair<std::u16string, bool>> cases = {
        {u"core=1", true},      {u"core!", true},  {u"core", true},
        {u"core\u00e9", false}, {u"core_x", true}, {u"", false},
    };
    for (const auto& [text, ok] : cases) {
        Lexer lexer = Lexer::command(Slice(text));
        // A non-empty start value shows that a failed read clears the string and does not leave
        // old text in it.
        std::u16string name = u"stale";
        EXPECT_EQ(lexer.name(name), ok) << std::string(text.begin(), text.end());
        if (!ok) {
            EXPECT_TRUE(name.empty());
            EXPECT_EQ(lexer.stream()->state().position, 0);
        }
    }
}

TEST(LexerLines, CommandLineHasNoCommentList) {
    const std::u16string text = u"a # b";
    Lexer lexer = Lexer::command(Slice(text));
    // A null pointer, not an empty list: code that serves both modes has to test it before use.
    EXPECT_EQ(lexer.comments(), nullptr);
    Slice name;
    ASSERT_TRUE(lexer.name(name));
    // `#` is not special when advancing, but comment() still sees it at the token start.
    EXPECT_EQ(lexer.position().column, 2);
    EXPECT_TRUE(lexer.comment());
    EXPECT_EQ(lexer.line().ToString(), u"# b");
}

TEST(LexerLines, LineWithPrefix) {
    const std::u16string text = u">rest of it";
    Lexer lexer = Lexer::command(Slice(text));
    Slice rest;
    // A wrong prefix consumes nothing and sets no token, so a caller can try one prefix after
    // another on the same line.
    EXPECT_FALSE(lexer.line(u'<', rest));
    EXPECT_EQ(rest.length(), 0);
    EXPECT_EQ(lexer.stream()->state().position, 0);
    EXPECT_EQ(lexer.token().type, TokenType::None);
    ASSERT_TRUE(lexer.line(u'>', rest));
    EXPECT_EQ(rest.ToString(), u"rest of it");
    // The token covers the prefix, while the value handed out does not.
    EXPECT_EQ(lexer.token().value.ToString(), u">rest of it");
}

TEST(LexerLines, NextDropsAScanThatWasNotConsumed) {
    const std::u16string text = u"  ab cd";
    Lexer lexer = Lexer::command(Slice(text));
    ASSERT_TRUE(lexer.start());
    // Scans one character ahead without accepting it. next() discards that scan and starts again
    // from the token start, so the column stays at 2, behind the leading blanks.
    lexer.stream()->nextSequence(1);
    EXPECT_TRUE(lexer.next());
    EXPECT_EQ(lexer.position().column, 2);
}

TEST(LexerLines, EosOnlyWhenTheLastLineIsUsedUp) {
    const std::u16string text = u"a\nb";
    Lexer lexer = Lexer::script(Slice(text));
    EXPECT_FALSE(lexer.eos());
    lexer.line();
    EXPECT_TRUE(lexer.end());
    // The first line is used up but a second one follows, so this is not yet the end. On the last
    // line, reading the rest is enough and no end() is needed.
    EXPECT_FALSE(lexer.eos());
    lexer.line();
    EXPECT_TRUE(lexer.eos());
    EXPECT_TRUE(lexer.end());  // true at the end of the text as well
}

TEST(LexerLines, CopiesShareStreamAndComments) {
    const std::u16string text = u"a # c";
    Lexer lexer = Lexer::script(Slice(text));
    // Copying a Lexer does not save a position: both objects work on one stream and one comment
    // list, so a read through the copy moves the original too.
    Lexer copy = lexer;
    Slice name;
    ASSERT_TRUE(copy.name(name));
    EXPECT_EQ(lexer.token().value.ToString(), u"a");
    EXPECT_EQ(lexer.comments()->size(), 1U);
    EXPECT_EQ(copy.stream(), lexer.stream());
}

}  // namespace
}  // namespace brisk::parser
