/*
 * Pins down how a Slice, a position and a length over UTF-16 text, is made, compared, searched,
 * trimmed, case-mapped and walked. A slice points into its text instead of copying it, so the
 * texts are named locals or literals that outlive the slices over them. Two kinds of position
 * recur: index() counts from the start of the text, while search results count from the start of
 * the view. A slice without a buffer reads and hashes as empty text, yet equality, ordering and
 * prefix tests keep it apart from a slice over a text of length zero.
 */
#include "brisk/text/slice.h"

#include <gtest/gtest.h>

#include <vector>

#include "brisk/text/errors.h"

namespace brisk::text {
namespace {

struct View {
    int32_t index;
    int32_t length;
};

// Checks where the view lies, not what it reads. The index counts from the start of the whole
// text, so a slice of a slice shows the sum of both offsets here.
void expectView(const Slice& s, int32_t index, int32_t length) {
    EXPECT_EQ(s.index(), index);
    EXPECT_EQ(s.length(), length);
}

TEST(SliceCreate, DefaultAndAbsentAreTheSameView) {
    const std::optional<std::u16string> absent;
    const Slice fromAbsent = Slice::create(absent);
    const Slice fromNull = Slice::create(static_cast<const char16_t*>(nullptr));
    for (const Slice& s : {Slice(), fromAbsent, fromNull}) {
        EXPECT_FALSE(s.hasBuffer());
        EXPECT_EQ(s.ToString(), u"");
        // The same number as the hash of the empty text, so code that hashes need not ask first
        // whether a buffer is there.
        EXPECT_EQ(s.GetHashCode(), 371857150);
        EXPECT_EQ(s.indexOf(u'a'), -1);
        EXPECT_EQ(s.trim(), s);
        EXPECT_TRUE(s.trim() == Slice());
    }
}

// Absent and empty share a hash but are not equal, which a hash allows: equal slices must have
// equal hashes, not the reverse. In the ordering the absent one comes first, with exactly -1 and
// 1.
TEST(SliceCreate, DefaultIsNotTheEmptyText) {
    const std::u16string empty;
    const Slice overEmpty = Slice::create(empty);
    EXPECT_TRUE(overEmpty.hasBuffer());
    EXPECT_FALSE(Slice() == overEmpty);
    EXPECT_TRUE(Slice() != overEmpty);
    EXPECT_EQ(Slice().GetHashCode(), overEmpty.GetHashCode());
    EXPECT_EQ(Slice::compare(Slice(), overEmpty, false), -1);
    EXPECT_EQ(Slice::compare(overEmpty, Slice(), false), 1);
    EXPECT_EQ(Slice::compare(Slice(), Slice(), false), 0);
}

// Out-of-range positions are cut to the text instead of failing, and a negative one counts back
// from the end. For "hello", start -3 becomes 5 - 3 = 2, leaving length 3; start 9 becomes 5,
// leaving nothing.
TEST(SliceCreate, ClampsOverHello) {
    const std::u16string hello = u"hello";
    struct Case {
        Slice made;
        int32_t index;
        int32_t length;
        std::u16string text;
    };
    // The second number means different things: create and range take an end position, slice takes
    // a length. So create(hello, 1, -1) ends at 4 and gives "ell", while slice(1, 2) gives "el".
    // An end before the start, as in (4, 2), gives an empty view that stays at 4.
    const std::vector<Case> cases = {
        {Slice::create(hello, -3), 2, 3, u"llo"},
        {Slice::create(hello, 1, -1), 1, 3, u"ell"},
        {Slice::create(hello, 4, 2), 4, 0, u""},
        {Slice::create(hello, 9), 5, 0, u""},
        {Slice::create(hello).slice(1, 2), 1, 2, u"el"},
        {Slice::create(hello).slice(10, 2), 5, 0, u""},
        {Slice::create(hello).segment(20), 0, 5, u"hello"},
        {Slice::create(hello).segment(-2), 0, 0, u""},
        {Slice::create(hello).range(-2, 5), 3, 2, u"lo"},
    };
    for (const auto& c : cases) {
        expectView(c.made, c.index, c.length);
        EXPECT_EQ(c.made.ToString(), c.text);
    }
}

// The unchecked makers neither clamp nor count from the end, but they still refuse a stretch that
// leaves the text.
TEST(SliceCreate, UncheckedStoresWhatItIsGivenInsideTheText) {
    const std::u16string text = u"abcdef";
    expectView(Slice::createUnchecked(text, 2, 3), 2, 3);
    // The offset is relative to the outer slice: 1 + 1 = 2 in the text, with the length 4 taken as
    // given.
    expectView(Slice::create(text, 1).sliceUnchecked(1, 4), 2, 4);
    // 4 + 3 = 7 passes the six units of the text, so this throws where create would cut.
    EXPECT_THROW(Slice::createUnchecked(text, 4, 3), ArgumentOutOfRangeError);
    EXPECT_THROW(Slice::createUnchecked(text, -1, 1), ArgumentOutOfRangeError);
    EXPECT_THROW(Slice::create(text).sliceUnchecked(0, -1), ArgumentOutOfRangeError);
}

// The index is added to the view's start and checked against the text alone. With the view at 1 in
// five units, ell[4] means position 5 and ell[-2] means position -1, and both throw; a negative
// index never counts from the end.
TEST(SliceAccess, IndexerChecksOnlyTheText) {
    const std::u16string hello = u"hello";
    const Slice ell = Slice::create(hello, 1, 4);
    EXPECT_EQ(ell[0], u'e');
    EXPECT_EQ(ell[3], u'o');  // beyond the view, inside the text
    EXPECT_EQ(ell[-1], u'h');
    EXPECT_THROW(ell[4], IndexOutOfRangeError);
    EXPECT_THROW(ell[-2], IndexOutOfRangeError);
    EXPECT_THROW(Slice()[0], NullReferenceError);
}

TEST(SliceHash, MatchesTheTextHash) {
    const std::u16string text = u"xabcx";
    EXPECT_EQ(Slice::create(text, 1, 4).GetHashCode(), 1099313834);
    // std::hash must hand on the same number, so that hashed containers agree with GetHashCode.
    EXPECT_EQ(std::hash<Slice>()(Slice::create(text, 1, 4)), size_t{1099313834});
    // Walks the 20 ranges with start below 5 and end from start to 5, empty ones included, and
    // compares the hash of the view with the hash of a copied text. The hash therefore depends on
    // the content alone, not on the position in the buffer.
    for (int32_t start = 0; start < 5; ++start) {
        for (int32_t end = start; end <= 5; ++end) {
            const Slice s = Slice::create(text, start, end);
            EXPECT_EQ(s.GetHashCode(), Util::hashCode(s.ToString()));
        }
    }
}

TEST(SliceToString, CoversAndCopies) {
    const std::u16string text = u"some text";
    EXPECT_EQ(Slice::create(text).ToString(), text);
    EXPECT_EQ(Slice::create(text, 5).ToString(), u"text");
    EXPECT_EQ(static_cast<std::u16string>(Slice::create(text, 0, 4)), u"some");
    EXPECT_EQ(Slice::create(text).view().data(), text.data());  // a view, not a copy
    std::optional<std::u16string_view> buffer;
    // Starts from a value that no result here has, so an output left unwritten would show.
    int32_t index = -1;
    int32_t length = -1;
    Slice::create(text, 5).Deconstruct(buffer, index, length);
    // Stops the test here if there is no buffer, because the next line dereferences the optional.
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(buffer->data(), text.data());
    EXPECT_EQ(index, 5);
    EXPECT_EQ(length, 4);
    // The buffer still holds a value from the call above, so this also shows that an absent slice
    // clears it.
    Slice().Deconstruct(buffer, index, length);
    EXPECT_FALSE(buffer.has_value());
}

TEST(SliceCompare, ProperPrefixSortsFirstWhateverFollows) {
    const std::u16string abc = u"abc";
    const std::u16string abx = u"abx";
    // The unit behind this view is 'x', which is greater than 'c'. A comparison that read past the
    // view's end would put "ab" after "abc" and turn every sign below around.
    const Slice ab = Slice::createUnchecked(abx, 0, 2);
    EXPECT_GT(Slice::compare(Slice(abc), ab, false), 0);
    EXPECT_LT(Slice::compare(ab, Slice(abc), false), 0);
    EXPECT_LT(ab, Slice(abc));
    EXPECT_GT(Slice(abc).CompareTo(ab), 0);
}

TEST(SliceCompare, Modes) {
    const std::u16string abc = u"abc";
    struct Case {
        const char16_t* second;
        bool ignoreCase;
        int sign;
        bool equal;
    };
    const Case cases[] = {
        {u"ABC", true, 0, true},    {u"ABC", false, 1, false}, {u"abc", false, 0, true},
        {u"abd", false, -1, false}, {u"ab", false, 1, false},  {u"abcd", true, -1, false},
        {u"ABD", true, -1, false},  {u"", false, 1, false},
    };
    for (const auto& c : cases) {
        const int result = Slice::compare(Slice(abc), c.second, c.ignoreCase);
        // Only the sign is compared, since the size of the result is not part of what this table
        // fixes.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << std::u16string(c.second).size();
        EXPECT_EQ(Slice::equals(Slice(abc), c.second, c.ignoreCase), c.equal);
    }
    // Code units compare as unsigned numbers: U+FFFF sorts after every ASCII letter.
    EXPECT_GT(Slice::compare(u"\uFFFF", u"z", false), 0);
    // The invariant simple mapping folds beyond ASCII, and never folds ß to SS.
    EXPECT_TRUE(Slice::equals(u"\u00E9T\u00C9", u"\u00C9t\u00E9", true));
    EXPECT_TRUE(Slice::equals(u"\u03C3", u"\u03A3", true));
    EXPECT_FALSE(Slice::equals(u"stra\u00DFe", u"STRASSE", true));
    const std::optional<std::u16string> absent;
    // An absent right side sorts before any text, so the result is 1, as it is for an empty slice
    // against an absent one.
    EXPECT_EQ(Slice::compare(Slice(abc), absent, false), 1);
}

TEST(SliceCompare, EqualityNeedsTheSameKindOfBuffer) {
    const std::u16string empty;
    const std::u16string a = u"a";
    EXPECT_TRUE(Slice() == Slice());
    EXPECT_FALSE(Slice() == Slice(empty));
    // Two empty views over different texts are equal: the content counts, not the address or the
    // index.
    EXPECT_TRUE(Slice(empty) == Slice::create(a, 1));
    EXPECT_TRUE(Slice(a).Equals(std::any(Slice(a))));
    // Equals on std::any looks for a Slice inside. A string with the same content is not
    // converted, and an empty any equals nothing.
    EXPECT_FALSE(Slice(a).Equals(std::any(a)));
    EXPECT_FALSE(Slice(a).Equals(std::any()));
}

TEST(SlicePrefix, StartsAndEnds) {
    const std::u16string text = u"Hello World";
    const Slice s(text);
    EXPECT_TRUE(s.startsWith(u"Hello"));
    EXPECT_FALSE(s.startsWith(u"hello"));
    EXPECT_TRUE(s.startsWith(u"hello", true));
    EXPECT_TRUE(s.endsWith(u"World"));
    EXPECT_TRUE(s.endsWith(u"WORLD", true));
    EXPECT_FALSE(s.endsWith(u"WORLD"));
    EXPECT_FALSE(s.startsWith(u"Hello World!"));
    EXPECT_TRUE(s.startsWith(u""));
    EXPECT_TRUE(s.endsWith(u""));
    // An absent prefix is not the empty prefix: the empty text starts every slice that has a
    // buffer, while an absent one matches only another absent slice. s.segment(0) below is empty
    // but has a buffer, so it fails against Slice().
    EXPECT_FALSE(s.startsWith(Slice()));
    EXPECT_FALSE(Slice().startsWith(s.segment(0)));
    EXPECT_TRUE(Slice().startsWith(Slice()));
    EXPECT_TRUE(Slice().endsWith(Slice()));
    // The suffix test looks at the view, not at the text behind it.
    EXPECT_TRUE(Slice::create(text, 0, 5).endsWith(u"llo"));
}

// Results count from the view's start, and the optional start and end follow the clamping rules of
// create. The 'h' and 'o' next to the view in the text must not be found.
TEST(SliceSearch, CharactersInsideTheView) {
    const std::u16string hello = u"hello";
    const Slice ell = Slice::create(hello, 1, 4);
    EXPECT_EQ(ell.indexOf(u'l'), 1);
    EXPECT_EQ(ell.lastIndexOf(u'l'), 2);
    EXPECT_EQ(ell.indexOf(u'h'), -1);
    EXPECT_EQ(ell.indexOf(u'o'), -1);
    EXPECT_EQ(ell.indexOf(u'l', 2), 2);
    EXPECT_EQ(ell.lastIndexOf(u'l', 0, 2), 1);
    EXPECT_EQ(ell.lastIndexOf(u'e', 1), -1);  // the last occurrence at or after start
    // Start -1 becomes 3 - 1 = 2, and the 'l' there is reported as 2, counted from the view and
    // not from the start of the search.
    EXPECT_EQ(ell.indexOf(u'l', -1), 2);
    EXPECT_EQ(ell.indexOf(u'e', 5), -1);
    // Equal start and end select nothing, even though an 'l' stands at 2.
    EXPECT_EQ(ell.indexOf(u'l', 2, 2), -1);
    EXPECT_EQ(ell.indexOfAny(u"xl"), 1);
    EXPECT_EQ(ell.lastIndexOfAny(u"el"), 2);
    EXPECT_EQ(ell.indexOfAny(u"ho"), -1);
    EXPECT_EQ(ell.indexOfAny(u"le", 1), 1);
    EXPECT_EQ(ell.lastIndexOfAny(u"le", 0, 1), 0);
    EXPECT_EQ(ell.indexOfAny(u""), -1);
}

TEST(SliceSearch, TextsUnderTheCurrentCulture) {
    const std::u16string text = u"one two one two";
    const Slice s = Slice::create(text, 1);  // "ne two one two"
    EXPECT_EQ(s.indexOf(u"two"), 3);
    EXPECT_EQ(s.lastIndexOf(u"two"), 11);
    EXPECT_EQ(s.indexOf(u"two", 4), 11);
    // The range ends at 10, so the "two" at 11 is out of reach and the one at 3 is the last that
    // fits.
    EXPECT_EQ(s.lastIndexOf(u"two", 0, 10), 3);
    EXPECT_EQ(s.indexOf(u"two", 0, 5), -1);  // the occurrence must fit in the range
    EXPECT_EQ(s.indexOf(u"one"), 7);
    EXPECT_EQ(s.indexOf(u"TWO"), -1);  // case-sensitive
    EXPECT_EQ(s.indexOf(u"zz"), -1);
    EXPECT_EQ(s.indexOf(u""), 0);
    // The empty value is found last at 13, the last unit of the 14, and not at 14 behind it.
    EXPECT_EQ(s.lastIndexOf(u""), 13);
    EXPECT_EQ(Slice().indexOf(u""), 0);
    EXPECT_EQ(Slice().indexOf(u"x"), -1);
    // Linguistic: a precomposed letter matches its decomposed form, and the reverse; a match
    // does not stop between a letter and its combining mark.
    const std::u16string composed = u"caf\u00E9!";
    EXPECT_EQ(Slice(composed).indexOf(u"e\u0301"), 3);
    const std::u16string decomposed = u"cafe\u0301!";
    EXPECT_EQ(Slice(decomposed).lastIndexOf(u"\u00E9"), 3);
    EXPECT_EQ(Slice(decomposed).indexOf(u"e"), -1);
    // A value of ignorable characters only is found where the empty value is.
    EXPECT_EQ(s.indexOf(u"\u00AD"), 0);
    EXPECT_EQ(s.lastIndexOf(u"\u00AD"), 13);
    // Equal start and end give the empty stretch at the start of the view, so the answer is 0 and
    // not 3.
    EXPECT_EQ(s.indexOf(u"\u00AD", 3, 3), 0);
}

// Reports whether the other slice's text occurs in this view, and where. The buffers may differ:
// the slice over the copy is found at 6 just like the one over the same text.
TEST(SlicePosition, FindsOtherInsideThisView) {
    const std::u16string text = u"hello world";
    const std::u16string copy = text;
    int32_t value = -1;
    EXPECT_TRUE(Slice::create(text).position(Slice::create(text, 6), value));
    EXPECT_EQ(value, 6);
    // "world" needs the units 6 to 10, but this view ends after 8 units, although the text behind
    // it goes on.
    EXPECT_FALSE(Slice::create(text, 0, 8).position(Slice::create(text, 6), value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(Slice::create(text).position(Slice::create(copy, 6), value));
    EXPECT_EQ(value, 6);
    EXPECT_FALSE(Slice::create(text, 7).position(Slice::create(text, 6), value));
    // The value held 6 before this call and is now 0, so a false return can still overwrite it;
    // callers must look at the return value first.
    EXPECT_EQ(value, 0);
    const std::u16string other = u"hello there";
    EXPECT_FALSE(Slice::create(text).position(Slice::create(other, 6), value));
    EXPECT_TRUE(Slice().position(Slice(), value));
    EXPECT_FALSE(Slice().position(Slice::create(text), value));
}

TEST(SliceTrim, OnlyTheFourWhitespaceUnits) {
    const std::u16string mixed = u" \t a b \r\n";
    EXPECT_EQ(Slice(mixed).trim().ToString(), u"a b");
    EXPECT_EQ(Slice(mixed).trimStart().ToString(), u"a b \r\n");
    EXPECT_EQ(Slice(mixed).trimEnd().ToString(), u" \t a b");
    const std::u16string spaces = u"x   ";
    const Slice three = Slice::create(spaces, 1);
    // For a view of nothing but spaces, trimming from the start moves the index to the end, 1 + 3
    // = 4, while trimming only the end leaves it at 1. All three views are empty but lie at
    // different places.
    expectView(three.trim(), 4, 0);
    expectView(three.trimStart(), 4, 0);
    expectView(three.trimEnd(), 1, 0);
    const std::u16string nbsp = u"\u00A0a\u00A0";
    // The no-break space is not among the trimmed units, so all three units stay.
    EXPECT_EQ(Slice(nbsp).trim().length(), 3);
    const std::u16string empty;
    expectView(Slice::create(spaces, 2, 2).trim(), 0, 0);  // the equal-positions view
    EXPECT_EQ(Slice(empty).trim(), Slice(empty));
}

TEST(SliceCase, WholeBufferAndSubViews) {
    const std::u16string text = u"Hello \u00C9COLE \u03A3";
    EXPECT_EQ(Slice(text).lowerCase(), u"hello \u00E9cole \u03C3");
    EXPECT_EQ(Slice(text).upperCase(), u"HELLO \u00C9COLE \u03A3");
    EXPECT_EQ(Slice::create(text, 6, 11).lowerCase(), u"\u00E9cole");
    EXPECT_EQ(Slice::create(text, 0, 5).upperCase(), u"HELLO");
    EXPECT_EQ(Slice().lowerCase(), u"");
    // A whole text maps characters, a sub-view maps code units one by one.
    const std::u16string deseret = u"\U00010400x";
    EXPECT_EQ(Slice(deseret).lowerCase(), u"\U00010428x");
    // This view covers exactly the surrogate pair. Neither half has a lower case of its own, so
    // the pair comes back unchanged, unlike the whole text above.
    EXPECT_EQ(Slice::create(deseret, 0, 2).lowerCase(), deseret.substr(0, 2));
    std::u16string builder = u">";
    // The append calls add behind what the builder already holds, and an absent slice adds
    // nothing.
    Slice::create(text, 0, 5).appendLower(builder);
    Slice::create(text, 0, 5).appendUpper(builder);
    Slice::create(text, 0, 5).appendTo(builder);
    Slice().appendTo(builder);
    EXPECT_EQ(builder, u">helloHELLOHello");
}

TEST(SliceEnumerate, CodeUnitsOfTheViewOnly) {
    const std::u16string text = u"abcdef";
    const Slice s = Slice::create(text, 1, 4);
    EXPECT_EQ(std::u16string(s.begin(), s.end()), u"bcd");
    auto walk = s.GetEnumerator();
    std::u16string seen;
    // moveNext must come before the first current. Once it has returned false it stays false, and
    // the walk cannot be rewound: reset throws.
    while (walk.moveNext()) {
        seen += walk.current();
    }
    EXPECT_EQ(seen, u"bcd");
    EXPECT_FALSE(walk.moveNext());
    EXPECT_THROW(walk.reset(), NotSupportedError);
    walk.dispose();
    auto none = Slice().GetEnumerator();
    EXPECT_FALSE(none.moveNext());
}

TEST(SliceCompare, AlphanumericOfSlices) {
    const std::u16string text = u"[x9][x10][X9]";
    const Slice x9 = Slice::create(text, 1, 3);
    const Slice x10 = Slice::create(text, 5, 8);
    const Slice bigX9 = Slice::create(text, 10, 12);
    EXPECT_LT(Slice::compareAlphanumeric(x9, x10, false), 0);
    EXPECT_EQ(Slice::compareAlphanumeric(x9, bigX9, true), 0);
    EXPECT_GT(Slice::compareAlphanumeric(x9, bigX9, false), 0);
    // An absent slice counts as empty here, and the result is minus the number of units left on
    // the other side: 0 - 2 = -2.
    EXPECT_EQ(Slice::compareAlphanumeric(Slice(), x9, false), -2);
}

}  // namespace
}  // namespace brisk::text
