/*
 * Runs a word count and a lazy walk over the same texts and demands that both match one table of
 * expected results. The walk hands out Slice views into the caller's text, so the tests compare
 * positions and buffer addresses as well as content. A second table covers stretches that lie
 * partly or wholly outside the text, where the walk may yield words before it fails but the count
 * gives no number at all.
 */
#include "brisk/text/words.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "brisk/text/errors.h"

namespace brisk::text {
namespace {

struct WordsCase {
    std::u16string text;
    std::vector<std::u16string> words;
    // Offsets in UTF-16 units, not characters: in the row with U+1D400 the surrogate pair fills
    // units 1 and 2, so "b" starts at 3.
    std::vector<int32_t> positions;
};

// Apostrophes and hyphens belong to a word once it has begun but cannot begin one: "rock-" keeps
// its hyphen, while "-x" starts at 1. A combining mark splits, so "e" plus U+0301 ends a word, but
// the precomposed U+00E9 is a letter.
const WordsCase kCases[] = {
    {u"", {}, {}},
    {u"    ", {}, {}},
    {u"?!.,;:", {}, {}},
    {u"Hello, world!", {u"Hello", u"world"}, {0, 7}},
    {u"don't stop", {u"don't", u"stop"}, {0, 6}},
    {u"well-known", {u"well-known"}, {0}},
    {u"3.14", {u"3", u"14"}, {0, 2}},
    {u"snake_case", {u"snake", u"case"}, {0, 6}},
    {u"x--y", {u"x--y"}, {0}},
    {u"-x", {u"x"}, {1}},
    {u"'tis", {u"tis"}, {1}},
    {u"rock- on", {u"rock-", u"on"}, {0, 6}},
    {u"e\u0301t\u00E9", {u"e", u"t\u00E9"}, {0, 2}},
    {u"a\U0001D400b", {u"a", u"b"}, {0, 3}},
    {u"x\u00B2y", {u"x", u"y"}, {0, 2}},
    {u"\u0661\u0662 \u4E2D\u6587", {u"\u0661\u0662", u"\u4E2D\u6587"}, {0, 3}},
    {u"ab\tcd\nef", {u"ab", u"cd", u"ef"}, {0, 3, 6}},
};

TEST(Words, CountAndWalkAgree) {
    for (const auto& c : kCases) {
        EXPECT_EQ(Words::count(c.text), static_cast<int32_t>(c.words.size()));
        std::vector<std::u16string> seen;
        std::vector<int32_t> positions;
        for (const Slice& word : Words::words(c.text)) {
            seen.push_back(word.ToString());
            positions.push_back(word.index());
            // Equal addresses prove that the slice views the original text and not a copy, so the
            // text must outlive the slices.
            EXPECT_EQ(word.buffer().data(), c.text.data());
        }
        EXPECT_EQ(seen, c.words);
        EXPECT_EQ(positions, c.positions);
    }
}

TEST(Words, StretchOfATextAndOfASlice) {
    const std::u16string text = u"Hello world";
    // The third argument here is an end offset, whereas Words::count takes a length: count(text,
    // 2, 6) below reads "llo wo" and finds two words.
    const Slice world = Slice::create(text, 6, 11);
    // Begin and end come from two separate ranges, so end iterators must compare equal across
    // ranges.
    std::vector<Slice> seen(world.words().begin(), world.words().end());
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].index(), 6);
    EXPECT_EQ(seen[0].length(), 5);
    // A word running past the end of the view is cut at the view's end.
    const Slice cut = Slice::create(text, 0, 3);
    std::vector<Slice> part(cut.words().begin(), cut.words().end());
    ASSERT_EQ(part.size(), 1U);
    EXPECT_EQ(part[0].ToString(), u"Hel");
    EXPECT_EQ(Words::count(text, 2, 6), 2);
    EXPECT_EQ(Slice().words().begin(), Slice().words().end());
}

TEST(Words, WalksAgainFromTheStart) {
    const std::u16string text = u"one two three";
    const WordRange words = Words::words(text);
    std::vector<std::u16string> first;
    std::vector<std::u16string> second;
    for (const Slice& w : words) {
        first.push_back(w.ToString());
    }
    for (const Slice& w : words) {
        second.push_back(w.ToString());
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 3U);
    auto walk = words.GetEnumerator();
    ASSERT_TRUE(walk.moveNext());
    EXPECT_EQ(walk.current().ToString(), u"one");
    EXPECT_THROW(walk.reset(), NotSupportedError);
}

// What a count or a walk of a stretch ends with: a number of words, or the error that stopped it.
enum class Failure { None, NullReference, IndexOutOfRange };

// An exception of another type is not caught and fails the test.
template <class Work>
Failure failureOf(Work work) {
    try {
        work();
        return Failure::None;
    } catch (const NullReferenceError&) {
        return Failure::NullReference;
    } catch (const IndexOutOfRangeError&) {
        return Failure::IndexOutOfRange;
    }
}

struct StretchCase {
    std::optional<std::u16string> text;
    int32_t start;
    // Not checked up front: from 1 with length -1, "b" is still yielded before "cd" runs off the
    // text.
    int32_t length;
    int32_t words;  // counted, or walked before the failure
    Failure failure;
};

// The stretch is not clamped, and a failure comes when the scan reaches the outside: an empty
// stretch reads nothing, wherever it starts.
const StretchCase kStretches[] = {
    {u"abc", 5, 0, 0, Failure::None},
    {u"abc", -1, 0, 0, Failure::None},
    {std::nullopt, 0, 0, 0, Failure::None},
    {std::nullopt, 0, 2, 0, Failure::NullReference},
    {u"abc", 2, 2, 0, Failure::IndexOutOfRange},
    {u"abc", -1, 1, 0, Failure::IndexOutOfRange},
    {u"ab cd", 0, 10, 1, Failure::IndexOutOfRange},
    {u"ab cd", 1, -1, 1, Failure::IndexOutOfRange},
    {u"ab cd", INT32_MAX, INT32_MAX, 0, Failure::IndexOutOfRange},
};

TEST(Words, CountAndWalkAgreeOnBadStretches) {
    for (const auto& c : kStretches) {
        int32_t counted = 0;
        EXPECT_EQ(failureOf([&] { counted = Words::count(c.text, c.start, c.length); }), c.failure);
        // When the count throws, the assignment never happens and the 0 from above remains.
        EXPECT_EQ(counted, c.failure == Failure::None ? c.words : 0);
        int32_t walked = 0;
        EXPECT_EQ(
            failureOf([&] {
                for ([[maybe_unused]] const Slice& word : Words::words(c.text, c.start, c.length)) {
                    ++walked;
                }
            }),
            c.failure);
        EXPECT_EQ(walked, c.words) << c.start << " " << c.length;
    }
}

TEST(Words, OneArgumentFormsNeedAText) {
    const std::optional<std::u16string> absent;
    EXPECT_THROW(Words::count(absent), NullReferenceError);
    // The range is never walked here, so the error must come from the call itself.
    EXPECT_THROW(Words::words(absent), NullReferenceError);
}

}  // namespace
}  // namespace brisk::text
