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
        EXPECT_EQ(s.GetHashCode(), 371857150);
        EXPECT_EQ(s.indexOf(u'a'), -1);
        EXPECT_EQ(s.trim(), s);
        EXPECT_TRUE(s.trim() == Slice());
    }
}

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

TEST(SliceCreate, ClampsOverHello) {
    const std::u16string hello = u"hello";
    struct Case {
        Slice made;
        int32_t index;
        int32_t length;
        std::u16string text;
    };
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

TEST(SliceCreate, UncheckedStoresWhatItIsGivenInsideTheText) {
    const std::u16string text = u"abcdef";
    expectView(Slice::createUnchecked(text, 2, 3), 2, 3);
    expectView(Slice::create(text, 1).sliceUnchecked(1, 4), 2, 4);
    EXPECT_THROW(Slice::createUnchecked(text, 4, 3), ArgumentOutOfRangeError);
    EXPECT_THROW(Slice::createUnchecked(text, -1, 1), ArgumentOutOfRangeError);
    EXPECT_THROW(Slice::create(text).sliceUnchecked(0, -1), ArgumentOutOfRangeError);
}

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
    EXPECT_EQ(std::hash<Slice>()(Slice::create(text, 1, 4)), size_t{1099313834});
    for (int32_t start = 0; start < 5; ++start) {
        for (int32_t end = start; end <= 5; ++end) {
            const Slice s = Slice::create(text, start, end);
            EXPECT_EQ(s.GetHashCode(), Util::hashCode(s.ToString()));
        }
    }
}

}  // namespace
}  // namespace brisk::text
