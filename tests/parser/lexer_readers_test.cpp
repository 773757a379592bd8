// The lexer's typed readers: one table of cases, each read in a script and in a command line.
// A true result must accept the token and stand at the next one; a false result must leave the
// token start, the token, the line and the comments as they were.
#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"

namespace brisk::parser {
namespace {

// Widens char by char, which is right for ASCII only; the number helpers below produce nothing
// else.
std::u16string ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

// Takes 64 bits so that signed and unsigned 32-bit values both fit; 4294967295 would turn negative
// in an std::int32_t.
std::u16string numberText(std::int64_t value) {
    return ascii(std::to_string(value));
}

std::u16string floatText(float value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ascii(std::string(buffer, end));
}

using Reader = std::optional<std::u16string> (*)(Lexer&);

// `reader` is the label shown in the trace, and `read` calls the overload under test and turns its
// result into text. `column` counts from the start of `text` and includes blanks passed behind the
// token; it is not looked at when `value` is nullopt.
struct ReaderCase {
    const char* reader;
    Reader read;
    std::u16string text;
    std::optional<std::u16string> value;  // nullopt: the reader must answer false
    std::int32_t column;                  // where the lexer stands after a true result
};

// Brings the result of each reader to one comparable form. A bool counts as an integral type and
// so prints as 1 or 0. The branches are chosen at compile time because, for example, a float has
// no ToString() and a Slice cannot be cast to a number.
template <typename T>
std::optional<std::u16string> given(bool ok, const T& value) {
    if (!ok) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, float>) {
        return floatText(value);
    } else if constexpr (std::is_integral_v<T>) {
        return numberText(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, Slice>) {
        return value.ToString();
    } else {
        return std::u16string(value);
    }
}

// Defines a function with the Reader signature. The call text has to name the out variable
// `value`, and `type` picks the overload. Value-initialising it gives the scalar types a defined
// content before the call.
#define READER(fn, type, call)                       \
    std::optional<std::u16string> fn(Lexer& lexer) { \
        type value{};                                \
        const bool ok = lexer.call;                  \
        return given(ok, value);                     \
    }

// Pairs with the same call but another type are deliberate: an integer has to fit its range,
// whereas the string overloads keep the text as written, so -007 and a 20-digit number come back
// unchanged.
READER(intSigned, std::int32_t, intVal(value, true))
READER(intUnsigned, std::int32_t, intVal(value, false))
READER(intText, std::u16string, intVal(value, true))
READER(uintValue, std::uint32_t, intVal(value))
READER(floatUnsigned, float, floatVal(value, false))
READER(floatSigned, float, floatVal(value, true))
READER(floatString, std::u16string, floatVal(value, true))
READER(boolValue, bool, boolVal(value))
READER(boolYesNo, bool, boolVal(value, u"yes", u"no"))
READER(boolString, std::u16string, boolVal(value))
READER(richString, std::u16string, stringVal(value, true))
READER(plainString, std::u16string, stringVal(value, false))
READER(flagSlice, Slice, flag(value))
READER(idSlice, Slice, id(value))
READER(idString, std::u16string, id(value))
READER(tagAt, Slice, tag(u'@', value))
READER(tagString, std::u16string, tag(u'$', value))
READER(binary, std::u16string_view, binaryOp(value))
READER(unary, std::u16string_view, unaryOp(value))
READER(assign, std::u16string_view, assignOp(value))
READER(nameSlice, Slice, name(value))

std::optional<std::u16string> flagQualified(Lexer& lexer) {
    // A QualifiedName can have no text; the marker keeps that case apart from an empty string. The
    // table expects the dotted name in lower case.
    QualifiedName value;
    const bool ok = lexer.flag(value);
    return given(ok, value.ToString().value_or(u"(absent)"));
}

std::optional<std::u16string> idName(Lexer& lexer) {
    // Name yields the text in lower case, so Speed becomes speed here, while the string overload
    // of id() keeps it as typed.
    Name value;
    const bool ok = lexer.id(value);
    return given(ok, value.ToString());
}

std::optional<std::u16string> diceValue(Lexer& lexer) {
    std::int32_t rolls = 0;
    std::int32_t sides = 0;
    std::int32_t pick = 0;
    // Three results are joined into one text, rolls,sides,pick. By the table, pick is 0 without a
    // suffix, positive for h and negative for l, and a suffix without a number counts as 1: 2d20l
    // gives 2,20,-1. A leading zero makes the sides negative, so 1d010 gives 1,-10,0.
    if (!lexer.dice(rolls, sides, pick)) {
        return std::nullopt;
    }
    return numberText(rolls) + u"," + numberText(sides) + u"," + numberText(pick);
}

std::optional<std::u16string> sizeValue(Lexer& lexer) {
    Vector2Int value;
    // The table accepts x or X between the numbers, with no blanks around it and nothing glued on
    // behind; either number out of range refuses the whole text.
    if (!lexer.size(value)) {
        return std::nullopt;
    }
    return numberText(value.x) + u"," + numberText(value.y);
}

// Components written as bytes, so that exact fractions read plainly.
std::optional<std::u16string> colorValue(Lexer& lexer) {
    // Six digits leave alpha at 255 and eight digits set it, as FF8000 and FF800080 in the table
    // show.
    Color value;
    if (!lexer.color(value)) {
        return std::nullopt;
    }
    std::u16string text;
    for (const float component : {value.r, value.g, value.b, value.a}) {
        const float byte = component * 255.0f;
        // Scaling back to bytes has to land exactly on a whole number: 80 in hexadecimal is 128,
        // stored as 128/255 and returning as 128. The check fails for a component that is merely
        // close, which the rounding in the next line would hide.
        EXPECT_EQ(byte, static_cast<float>(static_cast<int>(byte + 0.5f)));
        text += (text.empty() ? u"" : u",") + numberText(static_cast<int>(byte + 0.5f));
    }
    return text;
}

std::optional<std::u16string> opArrow(Lexer& lexer) {
    // op() gives a yes or no and no text, so the expected text is supplied here and proves nothing
    // about spelling; the column and the token do that.
    return lexer.op(u"->") ? std::optional<std::u16string>(u"->") : std::nullopt;
}

std::optional<std::u16string> keywordIf(Lexer& lexer) {
    // As with op(), the text is this function's own: "IF x" reports if because the match ignores
    // case, not because the lexer rewrote it.
    return lexer.keyword(u"if") ? std::optional<std::u16string>(u"if") : std::nullopt;
}

std::optional<std::u16string> keywordList(Lexer& lexer) {
    // in is a prefix of int, so the list has to try int first. The list reader needs no delimiter
    // behind the word: Whiles matches while and leaves the lexer at the s. The single keyword
    // above differs there and refuses iffy.
    static const TokenList words({u"while", u"int", u"in"}, true);
    std::u16string_view kw;
    const bool ok = lexer.keyword(kw, words);
    return given(ok, kw);
}

// Matched ignoring case, so sorted ignoring case: INT must come before its prefix in.
std::optional<std::u16string> keywordMixedCaseList(Lexer& lexer) {
    // A case-sensitive descending sort would give in, done, INT, Do, and "int x" would then match
    // in. The value handed out has the list's spelling, so typing int yields INT and dO yields Do.
    static const TokenList words({u"in", u"INT", u"Do", u"done"}, true);
    std::u16string_view kw;
    const bool ok = lexer.keyword(kw, words);
    return given(ok, kw);
}

// Built on the first call and shared by reference afterwards. Rows for one reader stand together,
// and the label is repeated in each because a trace shows a single row.
const std::vector<ReaderCase>& readerCases() {
    // Behind a number a letter refuses the read (12abc), but a point or a comma ends it, so 1.5
    // read as an integer gives 1 and stops at the point. Strings need a delimiter behind the
    // closing quote. A rich string wraps a less-than sign in noparse tags; a plain one does not.
    // For floats, a value too small becomes 0 and one too large is refused. assignOp reads == as =
    // because its list has no longer match.
    static const std::vector<ReaderCase> cases = {
        {"intVal(int, signed)", intSigned, u"-42,", u"-42", 3},
        {"intVal(int, signed)", intSigned, u"12abc", std::nullopt, 0},
        {"intVal(int, signed)", intSigned, u"2147483647", u"2147483647", 10},
        {"intVal(int, signed)", intSigned, u"-2147483648", u"-2147483648", 11},
        {"intVal(int, signed)", intSigned, u"2147483648", std::nullopt, 0},
        {"intVal(int, signed)", intSigned, u"99999999999999999999", std::nullopt, 0},
        {"intVal(int, signed)", intSigned, u"1.5", u"1", 1},
        {"intVal(int, signed)", intSigned, u"7   x", u"7", 4},
        {"intVal(int, unsigned)", intUnsigned, u"-5", std::nullopt, 0},
        {"intVal(int, unsigned)", intUnsigned, u"5-", u"5", 1},
        {"intVal(string)", intText, u"-007 x", u"-007", 5},
        {"intVal(string)", intText, u"99999999999999999999", u"99999999999999999999", 20},
        {"intVal(uint)", uintValue, u"-5", std::nullopt, 0},
        {"intVal(uint)", uintValue, u"4294967295", u"4294967295", 10},
        {"intVal(uint)", uintValue, u"4294967296", std::nullopt, 0},
        {"floatVal(float, unsigned)", floatUnsigned, u".5", u"0.5", 2},
        {"floatVal(float, unsigned)", floatUnsigned, u"2.", u"2", 2},
        {"floatVal(float, unsigned)", floatUnsigned, u"1e5", std::nullopt, 0},
        {"floatVal(float, unsigned)", floatUnsigned, u"-1.5", std::nullopt, 0},
        {"floatVal(float, signed)", floatSigned, u"-1.5 ", u"-1.5", 5},
        {"floatVal(float, signed)", floatSigned, u"1.2.3", u"1.2", 3},
        {"floatVal(float, signed)", floatSigned,
         u"0.000000000000000000000000000000000000000000000000001", u"0", 53},
        {"floatVal(float, signed)", floatSigned,
         u"1000000000000000000000000000000000000000000000000000", std::nullopt, 0},
        {"floatVal(string)", floatString, u"-.25;", u"-.25", 4},
        {"boolVal(bool)", boolValue, u"TRUE", u"1", 4},
        {"boolVal(bool)", boolValue, u"trueish", std::nullopt, 0},
        {"boolVal(bool)", boolValue, u"false)", u"0", 5},
        {"boolVal(bool, yes, no)", boolYesNo, u"No", u"0", 2},
        {"boolVal(bool, yes, no)", boolYesNo, u"true", std::nullopt, 0},
        {"boolVal(string)", boolString, u"False", u"false", 5},
        {"stringVal(rich)", richString, u"'a<b' x", u"a<noparse><</noparse>b", 6},
        {"stringVal(rich)", richString, u"'abc'x", std::nullopt, 0},
        {"stringVal(plain)", plainString, u"\"a\\tb\",", u"a\tb", 6},
        {"stringVal(plain)", plainString, u"'open", std::nullopt, 0},
        {"flag(Slice)", flagSlice, u"a.b.c", u"a.b.c", 5},
        {"flag(Slice)", flagSlice, u"a.", std::nullopt, 0},
        {"flag(Slice)", flagSlice, u"a..b", std::nullopt, 0},
        {"flag(Slice)", flagSlice, u"a.b-c", u"a.b", 3},
        {"flag(Slice)", flagSlice, u"a.1", std::nullopt, 0},
        {"flag(QualifiedName)", flagQualified, u"Game.Settings.Volume", u"game.settings.volume",
         20},
        {"flag(QualifiedName)", flagQualified, u"Volume", u"volume", 6},
        {"dice", diceValue, u"3d6", u"3,6,0", 3},
        {"dice", diceValue, u"4d6H3", u"4,6,3", 5},
        {"dice", diceValue, u"2d20l", u"2,20,-1", 5},
        {"dice", diceValue, u"1d010", u"1,-10,0", 5},
        {"dice", diceValue, u"2D8h", u"2,8,1", 4},
        {"dice", diceValue, u"3d6L2 x", u"3,6,-2", 6},
        {"dice", diceValue, u"d6", std::nullopt, 0},
        {"dice", diceValue, u"3d6H0", std::nullopt, 0},
        {"dice", diceValue, u"3d6x", std::nullopt, 0},
        {"dice", diceValue, u"3d", std::nullopt, 0},
        {"dice", diceValue, u"3d0", std::nullopt, 0},
        {"dice", diceValue, u"3x6", std::nullopt, 0},
        {"dice", diceValue, u"3d6h2x", std::nullopt, 0},
        {"dice", diceValue, u"99999999999d6", std::nullopt, 0},
        {"id(Slice)", idSlice, u"_a1 b", u"_a1", 4},
        {"id(Slice)", idSlice, u"1a", std::nullopt, 0},
        {"id(Slice)", idSlice, u"a-b", u"a", 1},
        {"id(Slice)", idSlice, u"a\u00e9", std::nullopt, 0},
        {"id(string)", idString, u"Speed", u"Speed", 5},
        {"id(Name)", idName, u"Speed", u"speed", 5},
        {"tag(@, Slice)", tagAt, u"@foo bar", u"foo", 5},
        {"tag(@, Slice)", tagAt, u"#foo", std::nullopt, 0},
        {"tag(@, Slice)", tagAt, u"@1", std::nullopt, 0},
        {"tag($, string)", tagString, u"$home/x", u"home", 5},
        {"size", sizeValue, u"640x480", u"640,480", 7},
        {"size", sizeValue, u"640X480 ", u"640,480", 8},
        {"size", sizeValue, u"640 x 480", std::nullopt, 0},
        {"size", sizeValue, u"640x", std::nullopt, 0},
        {"size", sizeValue, u"640x480p", std::nullopt, 0},
        {"size", sizeValue, u"99999999999x1", std::nullopt, 0},
        {"color", colorValue, u"FF8000", u"255,128,0,255", 6},
        {"color", colorValue, u"FF800080", u"255,128,0,128", 8},
        {"color", colorValue, u"ff8000 x", u"255,128,0,255", 7},
        {"color", colorValue, u"FF80", std::nullopt, 0},
        {"color", colorValue, u"FF80001", std::nullopt, 0},
        {"color", colorValue, u"FF8000GG", std::nullopt, 0},
        {"color", colorValue, u"GG8000", std::nullopt, 0},
        {"color", colorValue, u"FF8000123", std::nullopt, 0},
        {"binaryOp", binary, u"<=5", u"<=", 2},
        {"binaryOp", binary, u"<b", u"<", 1},
        {"binaryOp", binary, u"a", std::nullopt, 0},
        {"binaryOp", binary, u"!x", std::nullopt, 0},
        {"binaryOp", binary, u"&& x", u"&&", 3},
        {"assignOp", assign, u"==", u"=", 1},
        {"assignOp", assign, u"$=1", u"$=", 2},
        {"unaryOp", unary, u"-x", u"-", 1},
        {"unaryOp", unary, u"*x", std::nullopt, 0},
        {"op", opArrow, u"->x", u"->", 2},
        {"op", opArrow, u"-x", std::nullopt, 0},
        {"keyword", keywordIf, u"IF x", u"if", 3},
        {"keyword", keywordIf, u"iffy", std::nullopt, 0},
        {"keyword list", keywordList, u"int x", u"int", 4},
        {"keyword list", keywordList, u"Whiles", u"while", 5},
        {"keyword list", keywordList, u"for", std::nullopt, 0},
        {"keyword list", keywordMixedCaseList, u"int x", u"INT", 4},
        {"keyword list", keywordMixedCaseList, u"in x", u"in", 3},
        {"keyword list", keywordMixedCaseList, u"DONE", u"done", 4},
        {"keyword list", keywordMixedCaseList, u"dO", u"Do", 2},
        {"name", nameSlice, u"core.v-1 2", u"core.v-1", 9},
    };
    return cases;
}

// The parts of the lexer's state that a refused read must leave alone. Comments are compared by
// count, which is enough as long as the list is only appended to.
struct Snapshot {
    std::int32_t position;
    std::int32_t line;
    TokenType tokenType;
    Slice tokenValue;
    size_t comments;

    // Copies the fields out of the live state, so later reads through the lexer do not change a
    // snapshot already taken.
    static Snapshot of(const Lexer& lexer) {
        const TokenStream::State& state = lexer.stream()->state();
        // A command line has no comment list, and its null pointer counts as 0.
        return {state.position, state.line, state.token.type, state.token.value,
                lexer.comments() ? lexer.comments()->size() : 0U};
    }
    bool operator==(const Snapshot& o) const {
        return position == o.position && line == o.line && tokenType == o.tokenType &&
               tokenValue == o.tokenValue && comments == o.comments;
    }
};

// The lexer is passed by value, yet it still shares its stream with the caller's object, so each
// call needs a freshly made one. A failed ASSERT leaves this function alone; the remaining table
// rows still run.
void checkCase(const ReaderCase& c, Lexer lexer) {
    // A token read before sets `token`, so an unchanged token is a real check.
    Slice first;
    // Consumes "lead " and with it any comment that follows in script mode. In the row #foo the
    // comment is thus collected before the snapshot, and the reader finds the end of the line.
    ASSERT_TRUE(lexer.id(first));
    const Snapshot before = Snapshot::of(lexer);
    // Columns are measured from here: for "-42," the lexer goes from column 5 to 8, and the
    // difference is the row's 3.
    const std::int32_t start = lexer.position().column;
    const std::optional<std::u16string> value = c.read(lexer);
    EXPECT_EQ(value, c.value);
    if (!value) {
        // Covers the rows that fail late as well, such as 3d6h2x, where most of the text is good
        // before the last character spoils it.
        EXPECT_TRUE(Snapshot::of(lexer) == before) << "a false result moved the lexer";
        return;
    }
    EXPECT_EQ(lexer.position().column - start, c.column);
    EXPECT_NE(lexer.token().type, TokenType::None);
    // No scan may be left open after an accepted token: the stream's scan end is back at its token
    // start, ready for the next reader.
    EXPECT_EQ(lexer.stream()->state().position, lexer.stream()->state().next);
}

TEST(LexerReaders, TableInScriptAndCommandMode) {
    for (const ReaderCase& c : readerCases()) {
        // The lead word gives every row an earlier token and a start column other than 0, so a
        // reader that resets to the start of the line is caught.
        const std::u16string text = u"lead " + c.text;
        SCOPED_TRACE(std::string(c.reader) + " on " + std::string(c.text.begin(), c.text.end()));
        // Both modes have to give the same value and column. They differ in how # is treated and
        // in whether a comment list exists.
        checkCase(c, Lexer::script(Slice(text)));
        checkCase(c, Lexer::command(Slice(text)));
    }
}

// `token` is the source text of the accepted token, which can differ from the value the reader
// hands out.
struct TypeCase {
    Reader read;
    std::u16string text;
    TokenType type;
    std::u16string token;
};

TEST(LexerReaders, TokenTypesAndTexts) {
    // Accepted tokens keep what the value drops: the quotes of a string and the @ of a tag.
    // Readers share types, so the type alone does not tell which one ran: a truth word, a size, a
    // color and a name are all Value.
    const std::vector<TypeCase> cases = {
        {intSigned, u"-4", TokenType::Number, u"-4"},
        {floatSigned, u"4.5", TokenType::Number, u"4.5"},
        {boolValue, u"true", TokenType::Value, u"true"},
        {richString, u"'s'", TokenType::String, u"'s'"},
        {flagSlice, u"a.b", TokenType::Symbol, u"a.b"},
        {diceValue, u"1d4", TokenType::Other, u"1d4"},
        {idSlice, u"x", TokenType::Identifier, u"x"},
        {tagAt, u"@t", TokenType::Symbol, u"@t"},
        {sizeValue, u"1x2", TokenType::Value, u"1x2"},
        {colorValue, u"000000", TokenType::Value, u"000000"},
        {binary, u"+", TokenType::Operator, u"+"},
        {keywordIf, u"if", TokenType::Keyword, u"if"},
        {keywordList, u"in", TokenType::Keyword, u"in"},
        {nameSlice, u"n-1", TokenType::Value, u"n-1"},
    };
    for (const TypeCase& c : cases) {
        Lexer lexer = Lexer::command(Slice(c.text));
        // The optional is tested as a bool: it holds a value exactly when the reader answered
        // true. A refused row ends this test at once, since the token checks would have nothing to
        // look at.
        ASSERT_TRUE(c.read(lexer)) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(lexer.token().type, c.type);
        EXPECT_EQ(lexer.token().value.ToString(), c.token);
    }
}

TEST(LexerReaders, AdvancePassesCommentsAndContinuations) {
    // Everything between 12 and + is passed in one advance: the blank, the backslash, the comment
    // behind it, the line break and the indentation of the next line.
    const std::u16string text = u"12 \\ # why\n  + x # tail";
    Lexer lexer = Lexer::script(Slice(text));
    std::int32_t number = 0;
    ASSERT_TRUE(lexer.intVal(number, false));
    EXPECT_EQ(lexer.position(), (TokenStream::Position{1, 2}));
    std::u16string_view op;
    ASSERT_TRUE(lexer.binaryOp(op));
    Slice name;
    ASSERT_TRUE(lexer.id(name));
    // The trailing comment was passed while reading x, so the line is used up although text stood
    // behind the name.
    EXPECT_TRUE(lexer.eol());
    // One list serves the whole lexer, in source order, across the continued line.
    ASSERT_EQ(lexer.comments()->size(), 2U);
    EXPECT_EQ((*lexer.comments())[0].ToString(), u" why");
    EXPECT_EQ((*lexer.comments())[1].ToString(), u" tail");
}

TEST(LexerReaders, StringValuesAreSizedToTheirText) {
    // Many short strings on one long line: each value holds room for itself, not for the rest
    // of the line.
    std::u16string text;
    // Each piece has 13 characters, which makes one line of 26,000. A value that reserved room for
    // the rest of the line would take up to that much, 2000 times over.
    for (int i = 0; i < 2000; ++i) {
        text += u"'short text' ";
    }
    Lexer lexer = Lexer::script(Slice(text));
    for (int i = 0; i < 2000; ++i) {
        // Declared inside the loop on purpose: a string reused between rounds would carry its
        // capacity along and blur the check.
        std::u16string value;
        // Even rounds read rich and odd rounds plain, so both ways of building the value are
        // measured.
        ASSERT_TRUE(lexer.stringVal(value, i % 2 == 0));
        EXPECT_EQ(value, u"short text");
        // The text has 10 characters; 32 leaves room for a library's own minimum and growth steps
        // while still catching a reservation by line length.
        EXPECT_LT(value.capacity(), 32U) << "string " << i;
    }
    // The blank behind the last string is passed with it, so nothing remains on the line.
    EXPECT_TRUE(lexer.eol());
}

// The lists are tried from front to back, so an operator has to stand before its own prefix: with
// > ahead of >=, the text >=5 would be read as > and leave =5 behind. Descending order guarantees
// this, because a longer text sorts above its prefix. Keep it when adding an operator.
TEST(LexerReaders, OperatorListsInMatchingOrder) {
    EXPECT_EQ(Lexer::unaryList().tokens(), (std::vector<std::u16string>{u"-", u"+", u"!"}));
    EXPECT_EQ(Lexer::binaryList().tokens(),
              (std::vector<std::u16string>{u"||", u">=", u">", u"==", u"<=", u"<", u"/", u"-", u"+",
                                           u"*", u"&&", u"%", u"!="}));
    // A single = is listed here and not among the binary operators, and == is listed there and not
    // here. Which reader is called therefore decides how a text starting with = is read.
    EXPECT_EQ(Lexer::assignList().tokens(),
              (std::vector<std::u16string>{u"|=", u"=", u"/=", u"-=", u"+=", u"*=", u"&=", u"%=",
                                           u"$="}));
}

}  // namespace
}  // namespace brisk::parser
