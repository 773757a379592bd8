// The token stream: line breaks, white space, continuations, comments, cursor moves, consuming
// and the saved states.
#include "brisk/parser/token_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "brisk/parser/lexer.h"

namespace brisk::parser {
namespace {

// Reads to the last line before collecting, because a line is recorded only when reading enters
// it. The texts are copied so that they outlive the stream.
std::vector<std::u16string> allLines(const std::u16string& text, bool multiLine) {
    auto stream = TokenStream::create(Slice(text), multiLine);
    while (stream->nextLine()) {
    }
    std::vector<std::u16string> lines;
    for (const Slice& line : stream->lines()) {
        lines.push_back(line.ToString());
    }
    return lines;
}

struct LineCase {
    std::u16string text;
    std::vector<std::u16string> lines;
};

// CR LF is one break, but LF CR is two, so `a\n\rb` has an empty line in the middle. The number of
// lines is the number of breaks plus one: a text that ends with a break has an empty last line,
// and `\r\n\r\n` gives three lines.
TEST(TokenStreamLines, LineBreaksOfAScript) {
    const std::vector<LineCase> cases = {
        {u"", {u""}},
        {u"a", {u"a"}},
        {u"a\r\nb", {u"a", u"b"}},
        {u"a\n\rb", {u"a", u"", u"b"}},
        {u"a\rb", {u"a", u"b"}},
        {u"a\nb", {u"a", u"b"}},
        {u"a\n", {u"a", u""}},
        {u"a\r\n", {u"a", u""}},
        {u"\r\n\r\n", {u"", u"", u""}},
        {u"\r\r", {u"", u"", u""}},
        {u"x\r\n\ny", {u"x", u"", u"y"}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(allLines(c.text, true), c.lines) << "text of " << c.text.size() << " units";
    }
}

TEST(TokenStreamLines, SingleLineStreamTreatsBreaksAsBlanks) {
    const std::u16string text = u"a\nb c";
    auto stream = TokenStream::create(Slice(text), false);
    EXPECT_EQ(stream->state().lineEnd, 5);
    ASSERT_TRUE(stream->advance());
    ASSERT_TRUE(stream->nextChar());
    // The scanned `a` has to be consumed first, or the advance below would refuse to move.
    stream->consume(TokenType::Other);
    // The LF is white space here.
    ASSERT_TRUE(stream->advance());
    EXPECT_EQ(stream->next(), u'b');
    EXPECT_EQ(stream->line(), 0);
    // There is no second line to enter, but the failed call still moves both the token start and
    // the cursor to the end of the text.
    EXPECT_FALSE(stream->nextLine());
    EXPECT_EQ(stream->state().position, 5);
    EXPECT_EQ(stream->state().next, 5);
    EXPECT_TRUE(stream->eos());
    EXPECT_EQ(stream->lines().size(), 1U);
}

TEST(TokenStreamLines, EmptyText) {
    const std::u16string text;
    auto stream = TokenStream::create(Slice(text), true);
    EXPECT_TRUE(stream->eos());
    EXPECT_TRUE(stream->eol());
    // Even an empty text has one line, so callers need not handle an empty list.
    ASSERT_EQ(stream->lines().size(), 1U);
    EXPECT_EQ(stream->lines()[0].length(), 0);
    EXPECT_FALSE(stream->advance());
    EXPECT_FALSE(stream->nextLine());
    // At the end of the text next() gives NUL instead of reading past it.
    EXPECT_EQ(stream->next(), u'\0');
}

TEST(TokenStreamLines, ViewsKeepTheUnderlyingText) {
    // A stream over part of a text: positions count from the view, views index the whole text.
    const std::u16string text = u"skip|ab cd\nef|tail";
    // The second number is an end, not a length: units 5 to 12 form `ab cd`, the line break and
    // `ef`, 8 units in all.
    const Slice part = Slice::create(text, 5, 13);
    auto stream = TokenStream::create(part, true);
    ASSERT_EQ(stream->lines().size(), 1U);
    EXPECT_EQ(stream->current().ToString(), u"ab cd");
    EXPECT_EQ(stream->current().index(), 5);
    ASSERT_TRUE(stream->nextSequence(2));
    const Slice token = stream->consume(TokenType::Identifier);
    EXPECT_EQ(token.index(), 5);
    // The token points into the original characters without copying them, so the text must outlive
    // the stream and every slice taken from it.
    EXPECT_EQ(token.buffer().data(), text.data());
    ASSERT_TRUE(stream->nextLine());
    EXPECT_EQ(stream->current().ToString(), u"ef");
    // `ef` starts at 11 in the whole text, which is 11 - 5 = 6 in the view.
    EXPECT_EQ(stream->state().lineStart, 6);
    EXPECT_EQ(stream->current().index(), 11);
    EXPECT_FALSE(stream->nextLine());
    // The end is the view's end, although the underlying text goes on with `|tail`.
    EXPECT_TRUE(stream->eos());
    EXPECT_EQ(stream->index(), 8);
}

// A slice without a buffer reads like an empty text and still counts one line. The difference
// shows only in the slice returned for that line, which has no buffer either.
TEST(TokenStreamLines, AbsentText) {
    auto stream = TokenStream::create(Slice(), true);
    EXPECT_TRUE(stream->eos());
    EXPECT_FALSE(stream->advance());
    EXPECT_FALSE(stream->nextLine());
    EXPECT_EQ(stream->lines().size(), 1U);
    EXPECT_FALSE(stream->current().hasBuffer());
}

// The failing call leaves the stream at 4, the end of the text, and calling it again fails in the
// same way, so a loop over nextLine ends cleanly.
TEST(TokenStreamLines, NextLineOnTheLastLineGoesToTheEnd) {
    const std::u16string text = u"a\nbc";
    auto stream = TokenStream::create(Slice(text), true);
    ASSERT_TRUE(stream->nextLine());
    EXPECT_EQ(stream->current().ToString(), u"bc");
    EXPECT_FALSE(stream->nextLine());
    EXPECT_EQ(stream->state().position, 4);
    EXPECT_TRUE(stream->eos());
    EXPECT_FALSE(stream->nextLine());
}

TEST(TokenStreamLines, LinesFollowTheReadingAndOutliveTheLexer) {
    const std::u16string text = u"a\nb\nc";
    // Declared outside the block so that it is still there when the lexer is gone. Its slices
    // point into `text`, which lives longer still.
    TokenStream::LineList lines;
    {
        Lexer lexer = Lexer::script(Slice(text));
        // Taken once, this list keeps growing as the lexer reads, so it shares its content with
        // the stream and is not a snapshot.
        lines = lexer.stream()->lines();
        EXPECT_EQ(lines.size(), 1U);
        lexer.skip();
        EXPECT_EQ(lines.size(), 2U);  // asked for before the line was entered
        lexer.skip();
    }
    ASSERT_EQ(lines.size(), 3U);
    std::vector<std::u16string> texts;
    for (const Slice& line : lines) {
        texts.push_back(line.ToString());
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST(TokenStreamLines, GoingBackDoesNotRecordLinesTwice) {
    const std::u16string text = u"a\nb\nc";
    auto stream = TokenStream::create(Slice(text), true);
    stream->saveState();
    ASSERT_TRUE(stream->nextLine());
    ASSERT_TRUE(stream->nextLine());
    ASSERT_TRUE(stream->restoreState());
    EXPECT_EQ(stream->line(), 0);
    ASSERT_TRUE(stream->nextLine());
    ASSERT_TRUE(stream->nextLine());
    EXPECT_EQ(stream->lines().size(), 3U);
}

TEST(TokenStreamCharacters, DelimiterSetHasExactly35Characters) {
    const std::u16string expected = u" \t\n\r!~-+*/\\#%=&|><^()[]{},?:;$@.'\"`";
    ASSERT_EQ(expected.size(), 35U);
    int count = 0;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t ch = 0; ch <= 0xFFFF; ++ch) {
        const auto unit = static_cast<char16_t>(ch);
        if (TokenStream::isDEL(unit)) {
            ++count;
            // Each delimiter found must be in the expected string. Together with the count of 35
            // distinct units this proves the two sets equal, and that the string holds no
            // character twice.
            EXPECT_NE(expected.find(unit), std::u16string::npos) << static_cast<int>(ch);
        }
    }
    EXPECT_EQ(count, 35);
    // The underscore belongs to identifiers, so it must not end one.
    EXPECT_FALSE(TokenStream::isDEL(u'_'));
    EXPECT_FALSE(TokenStream::isDEL(u'a'));
    EXPECT_FALSE(TokenStream::isDEL(u'0'));
    // The no-break space is no delimiter: only the ASCII blanks and breaks in the string above
    // count.
    EXPECT_FALSE(TokenStream::isDEL(u'\u00A0'));
}

// The class comes from the first character that is not blank, so `  abc` is a Letter. It looks at
// one character only: `.5` is a Symbol although a number can start that way. A vertical tab is not
// skipped as a blank but falls under Other, and End goes with a NUL from peek().
TEST(TokenStreamCharacters, ClassAtTheTokenStart) {
    const std::vector<std::tuple<std::u16string, CharClass, char16_t>> cases = {
        {u"  abc", CharClass::Letter, u'a'}, {u"_x", CharClass::Letter, u'_'},
        {u"7", CharClass::Digit, u'7'},      {u"\"s\"", CharClass::Quote, u'"'},
        {u"'", CharClass::Quote, u'\''},     {u"@t", CharClass::Symbol, u'@'},
        {u".5", CharClass::Symbol, u'.'},    {u"\u00e9", CharClass::Other, u'\u00e9'},
        {u"\v", CharClass::Other, u'\v'},    {u"", CharClass::End, u'\0'},
        {u"   ", CharClass::End, u'\0'},
    };
    for (const auto& [text, expected, ch] : cases) {
        Lexer lexer = Lexer::command(Slice(text));
        lexer.start();
        EXPECT_EQ(lexer.startClass(), expected) << std::string(text.begin(), text.end());
        EXPECT_EQ(lexer.peek(), ch);
    }
}

TEST(TokenStreamCharacters, BlanksBreaksAndDigits) {
    // The temporary string lives as long as the loop, because the range of a range-based for is
    // bound to a reference.
    for (const char16_t ch : std::u16string(u" \t\n\r")) {
        EXPECT_TRUE(TokenStream::isWS(ch));
    }
    EXPECT_FALSE(TokenStream::isWS(u'\v'));
    EXPECT_TRUE(TokenStream::isNL(u'\n'));
    EXPECT_TRUE(TokenStream::isNL(u'\r'));
    EXPECT_FALSE(TokenStream::isNL(u' '));
    EXPECT_TRUE(TokenStream::isDigit(u'0'));
    EXPECT_TRUE(TokenStream::isDigit(u'9'));
    // A digit in Unicode, but isDigit accepts only 0 to 9.
    EXPECT_FALSE(TokenStream::isDigit(u'\u0663'));  // ARABIC-INDIC DIGIT THREE
}

// After advance(): where the token starts and what was collected.
struct AdvanceCase {
    std::u16string text;
    // Selects the overload of advance(); without a comment list a `#` is ordinary text and starts
    // a token.
    bool withComments;
    // True when a token starts at the line and column below, false when only blanks or comments
    // were left.
    bool result;
    std::int32_t line;
    std::int32_t column;
    std::vector<std::u16string> comments;
};

TEST(TokenStreamAdvance, BlanksContinuationsAndComments) {
    const std::vector<AdvanceCase> cases = {
        {u"   x", false, true, 0, 3, {}},
        {u"    ", false, false, 0, 4, {}},
        {u"  # note", true, false, 0, 8, {u" note"}},
        {u"  # note", false, true, 0, 2, {}},
        {u"\\\n  y", false, true, 1, 2, {}},
        {u" \\  \n\ty", true, true, 1, 1, {}},
        {u"\\x", false, true, 0, 0, {}},
        {u"\\ x", true, true, 0, 0, {}},
        {u"\\  # c\ny", true, true, 1, 0, {u" c"}},
        // Without comment collection the `#` behind the backslash is ordinary text.
        {u"\\  # c\ny", false, true, 0, 0, {}},
        {u"\\\n\\\nz", false, true, 2, 0, {}},
        {u"\\", false, false, 0, 1, {}},
        {u"\\\n   ", false, false, 1, 3, {}},
        {u"\\ #c", true, false, 0, 4, {u"c"}},
        {u"#", true, false, 0, 1, {u""}},
    };
    for (const AdvanceCase& c : cases) {
        auto stream = TokenStream::create(Slice(c.text), true);
        std::vector<Slice> comments;
        const bool result = c.withComments ? stream->advance(comments) : stream->advance();
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stream->line(), c.line);
        EXPECT_EQ(stream->column(), c.column);
        // Whether it succeeds or fails, advance() leaves nothing scanned, so the next scan begins
        // exactly at the token start.
        EXPECT_EQ(stream->state().position, stream->state().next);
        std::vector<std::u16string> texts;
        for (const Slice& comment : comments) {
            texts.push_back(comment.ToString());
        }
        EXPECT_EQ(texts, c.comments);
    }
}

TEST(TokenStreamAdvance, SingleLineStreamHasNoContinuationsButComments) {
    const std::u16string text = u"\\  # c";
    auto stream = TokenStream::create(Slice(text), false);
    std::vector<Slice> comments;
    // Without continuations the backslash is the token itself, so the comment behind it is not
    // reached.
    EXPECT_TRUE(stream->advance(comments));
    EXPECT_EQ(stream->column(), 0);
    EXPECT_TRUE(comments.empty());

    const std::u16string commented = u"  # c";
    auto other = TokenStream::create(Slice(commented), false);
    // The same list is passed again; the count of one below relies on the first call having added
    // nothing.
    EXPECT_FALSE(other->advance(comments));
    ASSERT_EQ(comments.size(), 1U);
    EXPECT_EQ(comments[0].ToString(), u" c");
}

TEST(TokenStreamAdvance, RefusesWhileTextIsScannedAndNotConsumed) {
    const std::u16string text = u"ab  c";
    auto stream = TokenStream::create(Slice(text), true);
    ASSERT_TRUE(stream->nextChar());
    // False here does not mean the end of the line. A caller looping on advance() has to consume
    // the scanned text first, or it would stop too early.
    EXPECT_FALSE(stream->advance());
    EXPECT_EQ(stream->state().position, 0);
    EXPECT_EQ(stream->state().next, 1);
}

// The text between the token start and the cursor is the sequence; consume() returns it and moves
// the token start up to the cursor. A real type also records it as the current token, while
// TokenType::None moves on and keeps the former one.
TEST(TokenStreamConsume, TypedAndUntypedTokens) {
    const std::u16string text = u"abc def";
    auto stream = TokenStream::create(Slice(text), true);
    EXPECT_EQ(stream->token().type, TokenType::None);

    // Nothing scanned: nothing changes.
    const Slice nothing = stream->consume(TokenType::Identifier);
    EXPECT_EQ(nothing.length(), 0);
    EXPECT_EQ(stream->token().type, TokenType::None);

    ASSERT_TRUE(stream->nextSequence(3));
    EXPECT_EQ(stream->sequence().ToString(), u"abc");
    EXPECT_EQ(stream->length(), 3);
    EXPECT_EQ(stream->consume(TokenType::Identifier).ToString(), u"abc");
    EXPECT_EQ(stream->token().type, TokenType::Identifier);
    EXPECT_EQ(stream->token().value.ToString(), u"abc");
    EXPECT_TRUE(stream->empty());

    ASSERT_TRUE(stream->advance());
    // A length of 0 means the rest of the line, here `def`.
    ASSERT_TRUE(stream->nextSequence(0));
    EXPECT_EQ(stream->consume(TokenType::None).ToString(), u"def");
    EXPECT_EQ(stream->state().position, 7);
    // `def` was consumed without a type, so the last typed token is still `abc`.
    EXPECT_EQ(stream->token().value.ToString(), u"abc");
}

// A token doesn't outlast its line: code that needs it must take it before nextLine().
TEST(TokenStreamConsume, NewLineClearsTheToken) {
    const std::u16string text = u"a\nb";
    auto stream = TokenStream::create(Slice(text), true);
    ASSERT_TRUE(stream->nextChar());
    stream->consume(TokenType::Identifier);
    ASSERT_TRUE(stream->nextLine());
    EXPECT_EQ(stream->token().type, TokenType::None);
    EXPECT_EQ(stream->token().value, Token::none.value);
    // The empty token still has a buffer, unlike a default Slice, so hasBuffer() can't be used to
    // test for a missing token.
    EXPECT_TRUE(Token::none.value.hasBuffer());
}

TEST(TokenStreamCursor, BackFindAndSequences) {
    const std::u16string text = u"abcd";
    auto stream = TokenStream::create(Slice(text), true);
    ASSERT_TRUE(stream->nextSequence(2));
    // Going back 3 from 2 would pass the start, so the call does nothing at all; it doesn't stop
    // at 0.
    stream->back(3);
    EXPECT_EQ(stream->index(), 2);
    stream->back(2);
    EXPECT_EQ(stream->index(), 0);

    // A negative length counts from the line's end: -2 on four characters puts the cursor at 4 - 2
    // = 2. The next call aims at 4 - 3 = 1, which lies behind the cursor, so it fails and moves
    // nothing.
    EXPECT_TRUE(stream->nextSequence(-2));
    EXPECT_EQ(stream->index(), 2);
    EXPECT_FALSE(stream->nextSequence(-3));
    EXPECT_EQ(stream->index(), 2);
    stream->reset();
    EXPECT_FALSE(stream->nextSequence(5));
    EXPECT_EQ(stream->index(), 0);

    Slice seq;
    EXPECT_TRUE(stream->nextSequence(3, seq));
    EXPECT_EQ(seq.ToString(), u"abc");
    // Only `d` is left. The failed call clears the slice, so the earlier `abc` can't be mistaken
    // for its result.
    EXPECT_FALSE(stream->nextSequence(2, seq));
    EXPECT_FALSE(seq.hasBuffer());
    EXPECT_TRUE(stream->nextSequence(0, seq));
    EXPECT_EQ(seq.ToString(), u"d");
    EXPECT_TRUE(stream->eol());

    stream->reset();
    // The cursor stops on the character found, not behind it.
    EXPECT_TRUE(stream->find(u'c'));
    EXPECT_EQ(stream->index(), 2);
    // Unlike a failed nextSequence, a failed find moves the cursor to the line's end, so searching
    // for something else needs a reset() first.
    EXPECT_FALSE(stream->find(u'x'));
    EXPECT_EQ(stream->index(), 4);
    EXPECT_FALSE(stream->find(u'a'));
    stream->reset();
    // The string is a set of characters, not a word: the nearest one wins, so `c` at 2 is found
    // although `d` is listed first.
    EXPECT_TRUE(stream->find(std::u16string_view(u"dc")));
    EXPECT_EQ(stream->index(), 2);
}

TEST(TokenStreamCursor, CharactersAndPositions) {
    const std::u16string text = u"ab\ncd";
    auto stream = TokenStream::create(Slice(text), true);
    char16_t ch = u'x';
    EXPECT_TRUE(stream->nextChar(ch));
    EXPECT_EQ(ch, u'a');
    EXPECT_TRUE(stream->nextChar());
    // The cursor doesn't cross the line's end, and the output is overwritten with NUL, so `a` does
    // not linger there.
    EXPECT_FALSE(stream->nextChar(ch));
    EXPECT_EQ(ch, u'\0');
    EXPECT_TRUE(stream->eol());
    // The end of the line counts as a delimiter, so a word that ends there needs no check of its
    // own.
    EXPECT_TRUE(stream->delim());
    EXPECT_EQ(stream->next(), u'\n');  // the line break at the end of a line that is not last
    stream->consume(TokenType::Other);
    ASSERT_TRUE(stream->nextLine());
    ASSERT_TRUE(stream->nextChar());
    EXPECT_EQ(stream->position(), (TokenStream::Position{1, 1}));
    EXPECT_EQ(stream->index(), 4);
    EXPECT_EQ(stream->current().ToString(), u"cd");
    EXPECT_FALSE(stream->delim());
}

TEST(TokenStreamSavedStates, StackOrderAndEmptyStack) {
    const std::u16string text = u"abcdef";
    auto stream = TokenStream::create(Slice(text), true);
    // On an empty stack restoring and replacing report false, discarding does nothing and
    // lastState() gives a null pointer, so none of them needs a check beforehand.
    EXPECT_FALSE(stream->restoreState());
    EXPECT_FALSE(stream->replaceState());
    stream->discardState();
    EXPECT_EQ(stream->lastState(), nullptr);

    stream->saveState();  // at 0
    stream->nextSequence(1);
    stream->saveState();  // at 1
    stream->nextSequence(1);
    // Replacing overwrites the top entry instead of adding one: the stack goes from 0, 1 to 0, 2.
    EXPECT_TRUE(stream->replaceState());  // the top becomes 2
    stream->nextSequence(1);

    // This makes a second stream at the saved position 2 and removes nothing from the first one's
    // stack.
    auto last = stream->lastState();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index(), 2);
    EXPECT_EQ(last->buffer(), stream->buffer());
    EXPECT_TRUE(last->multiLine());
    // The made stream shares the text but starts without recorded lines, so the list of lines has
    // to come from the original.
    EXPECT_TRUE(last->lines().empty());
    EXPECT_EQ(stream->index(), 3);  // unchanged by lastState
    // The made stream continues with the node saved before.
    EXPECT_TRUE(last->restoreState());
    EXPECT_EQ(last->index(), 0);
    EXPECT_FALSE(last->restoreState());

    EXPECT_TRUE(stream->restoreState());
    EXPECT_EQ(stream->index(), 2);
    // Drops the entry for 0 without moving the cursor, which is why the index is still 2
    // afterwards.
    stream->discardState();
    EXPECT_FALSE(stream->restoreState());
    EXPECT_EQ(stream->index(), 2);
}

// The saved states form a chain of nodes. If each node released the next one from its destructor,
// half a million nested calls would overflow the call stack, so the chain must be taken apart in a
// loop.
TEST(TokenStreamSavedStates, DeepStackIsReleasedWithoutRecursion) {
    const std::u16string text = u"x";
    auto stream = TokenStream::create(Slice(text), true);
    for (int i = 0; i < 500000; ++i) {
        stream->saveState();
    }
    // This resets the smart pointer and destroys the stream; `stream->reset()` would only move the
    // cursor.
    stream.reset();  // must not exhaust the call stack
    SUCCEED();
}

}  // namespace
}  // namespace brisk::parser
