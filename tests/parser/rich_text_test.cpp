// Quoted strings and free text: escapes, and the rich-text translation into label tags.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/parser/token_stream.h"

namespace brisk::parser {
namespace {

// Rich text hands the label tags, so a literal `<` is wrapped in noparse tags; `a<b` becomes `a`,
// this string, then `b`.
const std::u16string kLess = u"<noparse><</noparse>";
// Ends with a literal `<` and leaves the size tag open; kClose supplies the matching `>` and
// `</size>`, so the two belong in a pair.
const std::u16string kOpen = u"\n<size=90%><noparse><</noparse>";
const std::u16string kClose = u"></size>\n";

// The text includes its quotes. An empty optional means that nextString must return false, which
// differs from an expected empty string, as for `''`.
struct StringCase {
    std::u16string text;
    bool isRichText;
    std::optional<std::u16string> value;
};

// In rich text a style escape toggles: `\i\ix` gives `<i></i>x`. Styles still open at the closing
// quote are closed there, and `\>` closes them before its passage opens, so `\bx\>y` ends bold
// after `x`. Between two `\p` escapes `<` stays bare and `\b` is only `b`, yet `\n` is still a
// line break. In plain mode `\b` merely loses its backslash.
TEST(QuotedStrings, Table) {
    const std::vector<StringCase> cases = {
        {u"'a<b'", true, u"a" + kLess + u"b"},
        {u"'a<b'", false, u"a<b"},
        {u"'\\bbold'", true, u"<b>bold</b>"},
        {u"'\\bbold'", false, u"bbold"},
        {u"'\\p<b>\\px'", true, u"<b>x"},
        {u"'\\>note\\>'", true, kOpen + u"note" + kClose},
        {u"'\\bx\\>y'", true, u"<b>x</b>" + kOpen + u"y" + kClose},
        {u"'\\n\\t\\0\\r'", true, std::u16string(u"\n\t\0\r", 4)},
        {u"'\\n\\t\\0\\r'", false, std::u16string(u"\n\t\0\r", 4)},
        {u"'\\q'", true, u"q"},
        {u"'\\\\'", true, u"\\"},
        {u"'\\\\'", false, u"\\"},
        {u"'it\\'s'", true, u"it's"},
        {u"\"it's\"", true, u"it's"},
        {u"'say \"hi\"'", false, u"say \"hi\""},
        {u"'\\<'", true, u"<"},
        {u"'\\i\\b\\s\\u\\C\\c'", true,
         u"<i><b><s><u><uppercase><smallcaps></i></b></s></u></uppercase></smallcaps>"},
        {u"'\\i\\ix'", true, u"<i></i>x"},
        {u"'\\cs\\Cu'", true, u"<smallcaps>s<uppercase>u</uppercase></smallcaps>"},
        {u"'\\p\\bx'", true, u"bx"},
        {u"'\\pa\\nb'", true, u"a\nb"},
        {u"''", true, u""},
        {u"'open", true, std::nullopt},
        {u"'", true, std::nullopt},
        {u"'x\\'", true, std::nullopt},
        {u"x'", true, std::nullopt},
        {u"", true, std::nullopt},
    };
    for (const StringCase& c : cases) {
        auto stream = TokenStream::create(Slice(c.text), true);
        // The old content shows that the scanner replaces its output: success must give exactly
        // the expected value, not `stale` with text appended.
        std::u16string value = u"stale";
        const bool ok = stream->nextString(value, c.isRichText);
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // A mismatch ends the test here, so the optional below is read only when it holds a value.
        ASSERT_EQ(ok, c.value.has_value());
        if (ok) {
            EXPECT_EQ(value, *c.value);
            // The cursor ends behind the closing quote: for `'a<b'` that is 5.
            EXPECT_EQ(stream->index(), static_cast<std::int32_t>(c.text.size()));
        } else {
            // Text gathered before the missing quote is noticed must not reach the caller.
            EXPECT_TRUE(value.empty());
        }
    }
}

// The two modes differ in where the line ends: the script's first line is only `'a`, so the scan
// runs out before a closing quote, while the command's single line holds the whole text.
TEST(QuotedStrings, NeverContinuesOnTheNextLineOfAScript) {
    const std::u16string text = u"'a\nb'";
    auto script = TokenStream::create(Slice(text), true);
    std::u16string value;
    EXPECT_FALSE(script->nextString(value, false));
    // In a command line a line break is an ordinary character.
    auto command = TokenStream::create(Slice(text), false);
    ASSERT_TRUE(command->nextString(value, false));
    EXPECT_EQ(value, u"a\nb");
}

TEST(FreeText, StopsAtBangEscapeAndLeavesTheBang) {
    const std::u16string text = u"Hello \\!go";
    Lexer lexer = Lexer::script(Slice(text));
    std::u16string out;
    TextStyle style = TextStyle::Normal;
    // True means that the text was interrupted and the caller has to go on; false, in the tests
    // below, means that it ended.
    EXPECT_TRUE(lexer.text(out, style));
    EXPECT_EQ(out, u"Hello ");
    // `Hello ` fills columns 0 to 5 and the backslash is at 6, so the cursor waits on the bang at
    // 7.
    EXPECT_EQ(lexer.position().column, 7);
    EXPECT_EQ(lexer.token().type, TokenType::Value);
    // The token holds the source as written, backslash included, whereas the output leaves the
    // backslash out.
    EXPECT_EQ(lexer.token().value.ToString(), u"Hello \\");
}

TEST(FreeText, RichTranslationAndHashAsText) {
    const std::u16string text = u"a<b #1 \\bx";
    Lexer lexer = Lexer::script(Slice(text));
    std::u16string out;
    TextStyle style = TextStyle::Normal;
    EXPECT_FALSE(lexer.text(out, style));
    EXPECT_EQ(out, u"a" + kLess + u"b #1 <b>x");
    // `\b` was opened and not closed. Reaching the end adds no closing tag; the open style is
    // reported to the caller, who passes it to textEnd.
    EXPECT_EQ(style, TextStyle::Bold);
    EXPECT_TRUE(lexer.comments()->empty());
    EXPECT_EQ(Lexer::textEnd(out, style), u"a" + kLess + u"b #1 <b>x</b>");
}

TEST(FreeText, PlainTextKeepsLessThan) {
    const std::u16string text = u"a<b\\t";
    Lexer lexer = Lexer::command(Slice(text));
    std::u16string out;
    // SimpleText turns off the tag translation of `<`, but an escape such as `\t` is still
    // replaced.
    TextStyle style = TextStyle::SimpleText;
    EXPECT_FALSE(lexer.text(out, style));
    EXPECT_EQ(out, u"a<b\t");
}

TEST(FreeText, ContinuesOverLinesAndCarriesStyles) {
    // Blanks before the continuation are text; those at the start of the next line are not.
    const std::u16string text = u"one \\b two \\  # note\n   three\\b\nfour";
    Lexer lexer = Lexer::script(Slice(text));
    std::u16string out;
    TextStyle style = TextStyle::Normal;
    ASSERT_TRUE(lexer.text(out, style));
    EXPECT_EQ(lexer.position(), (TokenStream::Position{1, 3}));
    ASSERT_EQ(lexer.comments()->size(), 1U);
    EXPECT_EQ((*lexer.comments())[0].ToString(), u" note");
    // The second call takes the same output and style. Because Bold is still set, this `\b` closes
    // the tag instead of opening another, and the text is appended behind `two `. It stops at the
    // line's end, so `four` is not read.
    EXPECT_FALSE(lexer.text(out, style));
    EXPECT_EQ(out, u"one <b> two three</b>");
    EXPECT_EQ(style, TextStyle::Normal);
    EXPECT_EQ(lexer.line().length(), 0);
}

TEST(FreeText, FinalBackslashInACommandAppendsNothing) {
    const std::u16string text = u"ab\\";
    Lexer lexer = Lexer::command(Slice(text));
    std::u16string out;
    TextStyle style = TextStyle::Normal;
    EXPECT_FALSE(lexer.text(out, style));
    EXPECT_EQ(out, u"ab");
}

// Trimming comes last because the closing tags may themselves end in a line break. SimpleText adds
// no tags but is trimmed all the same.
TEST(FreeText, TextEndClosesThenTrims) {
    std::u16string out = u"x \t\r\n ";
    EXPECT_EQ(Lexer::textEnd(out, TextStyle::Normal), u"x");
    std::u16string styled = u"y";
    EXPECT_EQ(Lexer::textEnd(styled, TextStyle::Translated | TextStyle::Italic),
              u"y</i>></size>");  // the passage's closing line break is trimmed too
    std::u16string plain = u"z  ";
    EXPECT_EQ(Lexer::textEnd(plain, TextStyle::SimpleText), u"z");
}

// The style is a set of flags and can't record which tag was opened first, so the order is fixed,
// with the passage closed last. Parse contributes no tag.
TEST(CloseTags, FixedOrderWhateverTheOpeningOrder) {
    std::u16string out;
    TokenStream::closeTags(out, TextStyle::SmallCaps | TextStyle::Italic | TextStyle::Translated |
                                    TextStyle::Parse | TextStyle::UnderLine);
    EXPECT_EQ(out, u"</i></u></smallcaps>" + kClose);
    std::u16string none;
    TokenStream::closeTags(none, TextStyle::SimpleText);
    TokenStream::closeTags(none, TextStyle::Normal);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace brisk::parser
