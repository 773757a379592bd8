// The stream scans line breaks and names many characters at a time. These tests put breaks, name
// ends and lookalike characters at every offset around those blocks and compare with a plain
// character-by-character reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/parser/token_stream.h"

namespace brisk::parser {
namespace {

bool isNameChar(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'.' || ch == u'-' || ch == u'_';
}

// The lines of a script, one character at a time.
std::vector<std::u16string> plainLines(const std::u16string& text) {
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') {
            lines.back() += text[i];
            continue;
        }
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        lines.emplace_back();
    }
    return lines;
}

// Reads every line with nextLine, checking each line's end on the way, then the recorded lines.
void expectLinesAsPlainReading(const std::u16string& text) {
    const std::vector<std::u16string> expected = plainLines(text);
    auto stream = TokenStream::create(Slice(text), true);
    std::size_t line = 0;
    do {
        ASSERT_LT(line, expected.size());
        EXPECT_EQ(stream->current().ToString(), expected[line]) << "line " << line;
        ++line;
    } while (stream->nextLine());
    EXPECT_EQ(line, expected.size());
    ASSERT_EQ(stream->lines().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stream->lines()[i].ToString(), expected[i]) << "recorded line " << i;
    }
}

TEST(TokenStreamWideScan, LineBreaksAtEveryOffsetAroundTheBlocks) {
    const std::vector<std::u16string> breaks = {u"\n", u"\r", u"\r\n", u"\n\r", u"\n\n"};
    for (const std::u16string& lineBreak : breaks) {
        for (std::size_t at = 0; at < 140; ++at) {
            SCOPED_TRACE(testing::Message()
                         << "break " << static_cast<int>(lineBreak[0]) << " at " << at);
            std::u16string text(at, u'x');
            text += lineBreak;
            text += std::u16string(at % 70, u'y');
            expectLinesAsPlainReading(text);
            // The same with a second break close behind the first.
            expectLinesAsPlainReading(text + lineBreak + u"z");
        }
    }
}

TEST(TokenStreamWideScan, CharactersThatOnlyLookLikeBreaksEndNoLine) {
    // Units whose low or high byte is LF or CR, and units that become negative as signed.
    const std::u16string lookalikes = {u'\u010A', u'\u0D0D', u'\u0A00', u'\u0D0A', u'\u8A0A',
                                       u'\uFF0D', u'\u000B', u'\u000C', u'\u0085', u'\u2028'};
    std::u16string text;
    for (int round = 0; round < 20; ++round) {
        text += lookalikes;
        text += u"ab\n";
    }
    expectLinesAsPlainReading(text);
    EXPECT_EQ(plainLines(text).size(), 21U);
}

TEST(TokenStreamWideScan, LongLinesAndManyLines) {
    std::u16string text;
    for (int i = 0; i < 300; ++i) {
        text += std::u16string(static_cast<std::size_t>(i % 150), u'a');
        text += (i % 3 == 0) ? u"\r\n" : (i % 3 == 1 ? u"\n" : u"\r");
    }
    expectLinesAsPlainReading(text);
}

TEST(TokenStreamWideScan, LinesAskedForWhileReadingAndAfterGoingBack) {
    const std::u16string text = u"one\r\ntwo\n\nfour\rfive";
    auto stream = TokenStream::create(Slice(text), true);
    stream->nextLine();
    ASSERT_EQ(stream->lines().size(), 2U);
    EXPECT_EQ(stream->lines()[1].ToString(), u"two");
    stream->saveState();
    stream->nextLine();
    stream->nextLine();
    ASSERT_TRUE(stream->restoreState());
    // Going back keeps the lines met; reading on meets them again without adding any.
    EXPECT_EQ(stream->lines().size(), 4U);
    EXPECT_EQ(stream->lines()[3].ToString(), u"four");
    EXPECT_EQ(stream->current().ToString(), u"two");
    while (stream->nextLine()) {
    }
    std::vector<std::u16string> lines;
    for (const Slice& line : stream->lines()) {
        lines.push_back(line.ToString());
    }
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two", u"", u"four", u"five"}));
}

TEST(TokenStreamWideScan, LinesOfAPartOfALongerText) {
    // The characters behind the part are not the stream's: no line may reach into them.
    const std::u16string text = u"ab\ncd" + std::u16string(100, u'e') + u"\nfg";
    const Slice part = Slice::create(text, 0, 40);
    auto stream = TokenStream::create(part, true);
    EXPECT_TRUE(stream->nextLine());
    EXPECT_EQ(stream->current().ToString(), u"cd" + std::u16string(35, u'e'));
    EXPECT_FALSE(stream->nextLine());
    EXPECT_TRUE(stream->eos());
}

// The name scanned from the start of `text` by a script lexer, or nothing.
std::u16string nameAtStart(const std::u16string& text) {
    Lexer lexer = Lexer::script(Slice(text));
    Slice name;
    if (!lexer.start() || !lexer.stream()->nextName(name)) {
        return u"";
    }
    return name.ToString();
}

TEST(TokenStreamWideScan, EveryCodeUnitEndsANameOrNot) {
    // Each unit right behind a name of a few characters, inside a text long enough for the wide
    // scan, and again close to the end of the text, where the scan goes one unit at a time.
    const std::u16string before = u"ab";
    const std::u16string behind(30, u'q');
    for (std::uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const auto ch = static_cast<char16_t>(unit);
        if (ch == u'\n' || ch == u'\r') {
            continue;
        }
        const std::u16string expected = isNameChar(ch) ? before + ch + behind : before;
        const std::u16string wide = before + ch + behind;
        ASSERT_EQ(nameAtStart(wide), expected) << "unit " << unit;
        const std::u16string narrow = before + ch;
        ASSERT_EQ(nameAtStart(narrow), isNameChar(ch) ? narrow : before) << "unit " << unit;
    }
}

TEST(TokenStreamWideScan, NamesOfEveryLengthStopAtTheirEnd) {
    const std::u16string enders = {u' ', u'/',      u'@',      u'[',      u'`',  u'{', u',',
                                   u':', u'\u0141', u'\u00FF', u'\u8041', u'\n', u'\t'};
    const std::u16string nameChars = u"aZ09.-_yQ";
    for (std::size_t length = 1; length <= 50; ++length) {
        std::u16string name;
        for (std::size_t i = 0; i < length; ++i) {
            name += nameChars[i % nameChars.size()];
        }
        for (const char16_t ender : enders) {
            SCOPED_TRACE(testing::Message() << "length " << length << " ender " << int(ender));
            EXPECT_EQ(nameAtStart(name + ender + u"abcdefghijklmnopqrstuvwxyz"), name);
            EXPECT_EQ(nameAtStart(name + ender), name);
        }
        EXPECT_EQ(nameAtStart(name), name);
        // A name never runs into the next line.
        EXPECT_EQ(nameAtStart(name + u"\r\nnext" + name), name);
    }
}

TEST(TokenStreamWideScan, NameEndsWithItsPartOfALongerText) {
    const std::u16string text(64, u'n');
    for (std::int32_t length = 1; length <= 40; ++length) {
        Lexer lexer = Lexer::script(Slice::create(text, 0, length));
        Slice name;
        ASSERT_TRUE(lexer.name(name));
        EXPECT_EQ(name.length(), length);
        EXPECT_TRUE(lexer.eos());
    }
}

TEST(TokenStreamWideScan, QuickAdvanceLeavesEscapesToTheFullWalk) {
    struct Case {
        std::u16string text;
        bool script;
        std::u16string rest;  // what line() gives after the name
        std::vector<std::u16string> comments;
    };
    const std::vector<Case> cases = {
        {u"core#x", true, u"", {u"x"}},
        {u"core \t #x y", true, u"", {u"x y"}},
        {u"core#x", false, u"#x", {}},
        {u"core\\", true, u"", {}},
        {u"core \\x", true, u"\\x", {}},
        {u"core \\ ", false, u"\\ ", {}},
        {u"core\t\\\n  2.0", true, u"2.0", {}},
        {u"core \\ # c\n2.0", true, u"2.0", {u" c"}},
        {u"core \\\r\n\\\n#c\n3", true, u"", {u"c"}},
        {u"core 1.0", true, u"1.0", {}},
        {u"core", true, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Lexer lexer = c.script ? Lexer::script(Slice(c.text)) : Lexer::command(Slice(c.text));
        Slice name;
        ASSERT_TRUE(lexer.start());
        ASSERT_TRUE(lexer.name(name));
        EXPECT_EQ(name.ToString(), u"core");
        EXPECT_EQ(lexer.line().ToString(), c.rest);
        std::vector<std::u16string> comments;
        if (lexer.comments()) {
            for (const Slice& comment : *lexer.comments()) {
                comments.push_back(comment.ToString());
            }
        }
        EXPECT_EQ(comments, c.comments);
    }
}

}  // namespace
}  // namespace brisk::parser
