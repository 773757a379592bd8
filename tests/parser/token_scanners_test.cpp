// The token scanners: each is run at the start of a one-line stream and judged by its result,
// its value and where it leaves the cursor.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/parser/token_stream.h"

namespace brisk::parser {
namespace {

// What a scanner gave: its value as text (nullopt for a false result) and the cursor after it.
struct Scan {
    // Telling nullopt from an empty string matters, since a scanner may succeed with an empty
    // value.
    std::optional<std::u16string> value;
    std::int32_t next = 0;
};

using Scanner = Scan (*)(TokenStream&);

// One row of the table. The wrappers below give every scanner the same signature, so that a plain
// function pointer can select it.
struct ScanCase {
    const char* what;
    Scanner scanner;
    std::u16string text;
    std::optional<std::u16string> value;
    std::int32_t next;  // checked on success only: on failure the cursor may be anywhere
};

// Turns a scanner's flag and output into a Scan. On failure the value is dropped, so the wrappers
// may pass whatever the output variable holds.
Scan result(TokenStream& s, bool ok, std::u16string value) {
    if (!ok) {
        return {std::nullopt, s.index()};
    }
    return {std::move(value), s.index()};
}

Scan number(TokenStream& s, bool isDecimal, bool isSigned) {
    Slice value;
    // The scan runs in its own statement because the order in which function arguments are
    // evaluated is not fixed; inside the call below, ToString() could run before the value was
    // set.
    const bool ok = s.nextNumber(value, isDecimal, isSigned);
    return result(s, ok, value.ToString());
}
Scan signedDecimal(TokenStream& s) {
    return number(s, true, true);
}
// With isDecimal off the scan stops at the point, so `1.5` gives `1` and `.5` fails for want of a
// digit. With isSigned off a leading minus fails too.
Scan unsignedInteger(TokenStream& s) {
    return number(s, false, false);
}
Scan signedInteger(TokenStream& s) {
    return number(s, false, true);
}

Scan identifier(TokenStream& s) {
    Slice value;
    const bool ok = s.nextIdentifier(value);
    return result(s, ok, value.ToString());
}

// Names are wider than identifiers: they may begin with a digit and contain `.` and `-`, so
// `core.v-2_x` is one name of 10 units.
Scan name(TokenStream& s) {
    Slice value;
    const bool ok = s.nextName(value);
    return result(s, ok, value.ToString());
}

// Packs the pattern and its options into one string for the table: the pattern, a bar, then the
// character `0` plus the option bits. `/a\/b/i` gives `a\/b|1`, with the escape kept in the
// pattern.
Scan regex(TokenStream& s) {
    std::u16string value;
    RegexOptions options = RegexOptions::None;
    const bool ok = s.nextRegex(value, options);
    const auto bits = static_cast<std::int32_t>(options);
    return result(s, ok, value + u"|" + std::u16string(1, static_cast<char16_t>(u'0' + bits)));
}

// The operator list is tried longest first, so `>=` is not cut to `>`. It has `==` but no single
// `=`, which is why `=x` fails.
Scan binaryOperator(TokenStream& s) {
    std::u16string_view value;
    const bool ok = s.nextToken(value, Lexer::binaryList());
    return result(s, ok, std::u16string(value));
}

// The value comes back in the list's spelling: `INT` gives `int`. Sorting puts `int` ahead of
// `in`; otherwise `INT x` would match the shorter word. Nothing checks for a word boundary, so
// `inx` matches `in`.
Scan keywordIgnoringCase(TokenStream& s) {
    const std::vector<std::u16string> words =
        TokenStream::sorted(std::vector<std::u16string>{u"while", u"int", u"in"});
    std::u16string value;
    const bool ok = s.nextToken(value, true, words);
    return result(s, ok, value);
}

// This overload returns no matched text, so the expected spelling is supplied here. `iffy` matches
// as well, leaving the cursor at 2; a caller that needs a whole word must check what follows.
Scan wordIf(TokenStream& s) {
    return result(s, s.nextToken(true, u"if"), u"if");
}

Scan truth(TokenStream& s) {
    // Starting from true means that a `false` result can come only from the scanner having written
    // it.
    bool value = true;
    const bool ok = s.nextBool(value, true, u"true", u"false");
    return result(s, ok, value ? u"true" : u"false");
}

// Number rows show where a scan gives up: `1.2.3` stops before the second point at 3, while `-`
// and `.` fail because no digit follows. In the regex rows a repeated option counts once, so `mm`
// is 2. For `/x/ismx` the bits are 1 + 16 + 2 = 19 and the cursor stays at 6, before the `x`,
// which is not an option.
TEST(TokenScanners, Table) {
    const std::vector<ScanCase> cases = {
        {"number", signedDecimal, u"-", std::nullopt, 0},
        {"number", signedDecimal, u"-.5", u"-.5", 3},
        {"number", signedDecimal, u"1.2.3", u"1.2", 3},
        {"number", signedDecimal, u"12abc", u"12", 2},
        {"number", signedDecimal, u"+1", std::nullopt, 0},
        {"number", signedDecimal, u".", std::nullopt, 0},
        {"number", signedDecimal, u"-x", std::nullopt, 0},
        {"number", signedDecimal, u"", std::nullopt, 0},
        {"number", unsignedInteger, u".5", std::nullopt, 0},
        {"number", unsignedInteger, u"1.5", u"1", 1},
        {"number", unsignedInteger, u"-1", std::nullopt, 0},
        {"number", signedInteger, u"-17 x", u"-17", 3},
        {"identifier", identifier, u"_a1", u"_a1", 3},
        {"identifier", identifier, u"1a", std::nullopt, 0},
        {"identifier", identifier, u"a-b", u"a", 1},
        {"identifier", identifier, u"Zz9_ x", u"Zz9_", 4},
        {"identifier", identifier, u"\u00e9t\u00e9", std::nullopt, 0},
        {"name", name, u"core.v-2_x y", u"core.v-2_x", 10},
        {"name", name, u"9.1", u"9.1", 3},
        {"name", name, u" core", std::nullopt, 0},
        {"name", name, u"a\u00e9", u"a", 1},
        {"regex", regex, u"/a\\/b/i", u"a\\/b|1", 7},
        {"regex", regex, u"/x/mm", u"x|2", 4},
        {"regex", regex, u"/x/ismx", u"x|" + std::u16string(1, u'0' + 19), 6},
        {"regex", regex, u"/x/", u"x|0", 3},
        {"regex", regex, u"/abc", std::nullopt, 0},
        {"regex", regex, u"/", std::nullopt, 0},
        {"regex", regex, u"/a\\/", std::nullopt, 0},
        {"regex", regex, u"a/", std::nullopt, 0},
        {"binary operator", binaryOperator, u">=", u">=", 2},
        {"binary operator", binaryOperator, u"<b", u"<", 1},
        {"binary operator", binaryOperator, u"=x", std::nullopt, 0},
        {"binary operator", binaryOperator, u"==", u"==", 2},
        {"binary operator", binaryOperator, u"&", std::nullopt, 0},
        {"keyword list", keywordIgnoringCase, u"While", u"while", 5},
        {"keyword list", keywordIgnoringCase, u"INT x", u"int", 3},
        {"keyword list", keywordIgnoringCase, u"inx", u"in", 2},
        {"keyword list", keywordIgnoringCase, u"i", std::nullopt, 0},
        {"word", wordIf, u"IF", u"if", 2},
        {"word", wordIf, u"iffy", u"if", 2},
        {"word", wordIf, u"i", std::nullopt, 0},
        {"truth", truth, u"True", u"true", 4},
        {"truth", truth, u"falsey", u"false", 5},
        {"truth", truth, u"maybe", std::nullopt, 0},
    };
    for (const ScanCase& c : cases) {
        auto stream = TokenStream::create(Slice(c.text), false);
        const Scan scan = c.scanner(*stream);
        // The narrowing to char may garble units beyond ASCII, but the string serves only as a
        // failure message.
        SCOPED_TRACE(std::string(c.what) + " on " + std::string(c.text.begin(), c.text.end()));
        // Comparing the optionals checks success and value together: a scanner that should fail
        // but succeeds differs from nullopt.
        EXPECT_EQ(scan.value, c.value);
        if (c.value) {
            EXPECT_EQ(scan.next, c.next);
        }
        // A scanner never touches the token start or the token, nor passes the line's end.
        EXPECT_EQ(stream->state().position, 0);
        EXPECT_EQ(stream->token().type, TokenType::None);
        EXPECT_LE(stream->state().next, stream->state().lineEnd);
    }
}

TEST(TokenScanners, ScannersStopAtTheEndOfTheLine) {
    const std::u16string text = u"12\n34";
    auto stream = TokenStream::create(Slice(text), true);
    Slice value;
    ASSERT_TRUE(stream->nextNumber(value, false, false));
    EXPECT_EQ(value.ToString(), u"12");
    EXPECT_TRUE(stream->eol());
    // These are the very next characters of the text, yet the match is refused because it would
    // cross the line's end.
    EXPECT_FALSE(stream->nextToken(false, u"\n3"));
    // The failed match has left the cursor where the number ended.
    EXPECT_EQ(stream->index(), 2);
}

// The match succeeds without moving the cursor, so a loop that repeats while nextToken succeeds
// would never finish on an empty token.
TEST(TokenScanners, EmptyTokenAlwaysMatches) {
    const std::u16string text = u"ab";
    auto stream = TokenStream::create(Slice(text), false);
    EXPECT_TRUE(stream->nextToken(false, u""));
    EXPECT_EQ(stream->index(), 0);
}

// Descending order is what puts a longer token first, since a string compares greater than its own
// prefix. The matcher takes the first token that fits, so the order decides between `<=` and `<`.
TEST(TokenScanners, SortedPutsEachTokenBeforeItsPrefixes) {
    const std::vector<std::u16string> list = {u"<", u"<=", u"a", u"ab", u"b"};
    EXPECT_EQ(TokenStream::sorted(list),
              (std::vector<std::u16string>{u"b", u"ab", u"a", u"<=", u"<"}));
    // Ordinal: code units compare as unsigned numbers.
    const std::vector<std::u16string> wide = {u"\uffff", u"a"};
    // Read as a signed number, U+FFFF would be -1 and come last.
    EXPECT_EQ(TokenStream::sorted(wide).front(), u"\uffff");
    // Ignoring case, by upper-case forms; equal forms in descending ordinal order.
    const std::vector<std::u16string> mixed = {u"in", u"INT", u"If", u"if"};
    // The upper-case forms are INT, IN, IF and IF. The tie goes to `if`, because `i` (0x69) is
    // greater than `I` (0x49).
    EXPECT_EQ(TokenStream::sorted(mixed, true),
              (std::vector<std::u16string>{u"INT", u"in", u"if", u"If"}));
}

// A list sorted once and indexed by first character matches as the walk over the whole sorted
// list does.
TEST(TokenScanners, TokenListMatchesAsTheSortedWalk) {
    // Holds no expected result: each case compares the two ways of matching with each other.
    struct Case {
        std::vector<std::u16string> tokens;
        bool ignoreCase;
        std::u16string text;
    };
    // These cases probe the index. When case is ignored, the first character must be looked up by
    // its upper-case form, or `set` would be missed for a text starting with the long s. An empty
    // token has no first character, yet must match any text, even an empty one. `ab` must be
    // passed over when only `a` is left.
    const std::vector<Case> cases = {
        {{u"<", u"<=", u"=", u"=="}, false, u"<=x"},
        {{u"<", u"<=", u"=", u"=="}, false, u"<x"},
        {{u"<", u"<=", u"=", u"=="}, false, u"x"},
        {{u"<", u"<=", u"=", u"=="}, false, u""},
        {{u"in", u"INT"}, true, u"int"},
        {{u"in", u"INT"}, false, u"int"},
        {{u"set"}, true, u"\u017fet"},  // LATIN SMALL LETTER LONG S upper-cases to S
        {{u"\u017fx"}, true, u"SX"},
        {{u"\u00e9t\u00e9"}, true, u"\u00c9T\u00c9"},
        {{u"\u00e9t\u00e9"}, false, u"\u00c9T\u00c9"},
        {{u"", u"a"}, false, u"b"},
        {{u"", u"a"}, false, u""},
        {{u"a", u"ab"}, false, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const TokenList list(c.tokens, c.ignoreCase);
        // Each way of matching needs its own stream, because a match moves the cursor.
        auto indexed = TokenStream::create(Slice(c.text), false);
        auto walked = TokenStream::create(Slice(c.text), false);
        // Both outputs start with the same old content, so the comparison below also covers what a
        // failed match does to them.
        std::u16string_view byIndex = u"stale";
        std::u16string byWalk = u"stale";
        // The walk's list must be sorted with the same case rule as the match. By plain ordinal
        // order `in` precedes `INT`, and ignoring case the text `int` would then match only `in`.
        EXPECT_EQ(
            indexed->nextToken(byIndex, list),
            walked->nextToken(byWalk, c.ignoreCase, TokenStream::sorted(c.tokens, c.ignoreCase)));
        EXPECT_EQ(byIndex, byWalk);
        EXPECT_EQ(indexed->index(), walked->index());
    }
}

}  // namespace
}  // namespace brisk::parser
