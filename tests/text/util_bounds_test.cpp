/*
 * Checks the arithmetic that turns a start and an optional end into an absolute index and length
 * inside a stretch, and the text hash. Both tables feed the same two overloads of Util::bounds,
 * with and without an end; one covers ordinary clamping and the other the 32-bit limits.
 */
#include <gtest/gtest.h>

#include "brisk/text/util.h"

namespace brisk::text {
namespace {

// Without an end the stretch runs to its own end. With (-4, -1), start is 10 - 4 = 6 and end is 10
// - 1 = 9, giving index 106 and length 3. Equal positions go back to index 100, as (5, 5) shows,
// while (5, 2) stays at 105.
struct BoundsCase {
    int32_t start;
    std::optional<int32_t> end;
    int32_t newIndex;
    int32_t newLength;
};

// A stretch at index 100 of length 10.
const BoundsCase kBounds[] = {
    {3, {}, 103, 7},         {-3, {}, 107, 3},   {12, {}, 110, 0}, {-12, {}, 100, 10},
    {2, 5, 102, 3},          {-4, -1, 106, 3},   {0, -1, 100, 9},  {3, 20, 103, 7},
    {5, 2, 105, 0},          {5, 5, 100, 0},     {-3, 0, 107, 0},  {0, {}, 100, 10},
    {-20, -15, 100, 0},      {-20, 30, 100, 10}, {10, 12, 110, 0}, {INT32_MIN, INT32_MAX, 100, 10},
    {INT32_MAX, {}, 110, 0},
};

TEST(UtilBounds, ClampsEveryPosition) {
    for (const auto& c : kBounds) {
        int32_t newIndex = -1;
        int32_t newLength = -1;
        if (c.end) {
            Util::bounds(100, 10, c.start, *c.end, newIndex, newLength);
        } else {
            Util::bounds(100, 10, c.start, newIndex, newLength);
        }
        // In a failure message 999 stands for an absent end.
        EXPECT_EQ(newIndex, c.newIndex) << c.start << " " << c.end.value_or(999);
        EXPECT_EQ(newLength, c.newLength) << c.start << " " << c.end.value_or(999);
    }
}

// Stretches near the 32-bit limits: no sum overflows, and a result beyond the limit is cut there.
struct LimitCase {
    int32_t index;
    int32_t length;
    int32_t start;
    std::optional<int32_t> end;
    int32_t newIndex;
    int32_t newLength;
};

// In the second row the start is INT32_MAX - 3, and the end would be INT32_MAX + 4; it is cut to
// INT32_MAX, which leaves length 3.
const LimitCase kLimits[] = {
    {INT32_MAX - 5, 10, 8, {}, INT32_MAX, 0},
    {INT32_MAX - 5, 10, 2, 9, INT32_MAX - 3, 3},
    {INT32_MAX, INT32_MAX, -1, {}, INT32_MAX, 0},
    {0, INT32_MIN, -1, {}, 0, INT32_MIN},
    {0, -10, -3, INT32_MIN, 0, 0},
    {INT32_MIN, 10, -3, -1, INT32_MIN + 7, 2},
};

TEST(UtilBounds, NoArgumentOverflows) {
    for (const auto& c : kLimits) {
        int32_t newIndex = -1;
        int32_t newLength = -1;
        if (c.end) {
            Util::bounds(c.index, c.length, c.start, *c.end, newIndex, newLength);
        } else {
            Util::bounds(c.index, c.length, c.start, newIndex, newLength);
        }
        EXPECT_EQ(newIndex, c.newIndex) << c.index << " " << c.length << " " << c.start;
        EXPECT_EQ(newLength, c.newLength) << c.index << " " << c.length << " " << c.start;
    }
}

TEST(UtilBounds, EmptyStretchKeepsItsStart) {
    for (const int32_t start : {-5, 0, 5}) {
        int32_t newIndex = -1;
        int32_t newLength = -1;
        Util::bounds(7, 0, start, newIndex, newLength);
        EXPECT_EQ(newIndex, 7);
        EXPECT_EQ(newLength, 0);
        Util::bounds(7, 0, start, start + 3, newIndex, newLength);
        EXPECT_EQ(newIndex, 7);
        EXPECT_EQ(newLength, 0);
    }
}

TEST(UtilHash, GivesTheFixedValues) {
    EXPECT_EQ(Util::hashCode(u""), 371857150);
    EXPECT_EQ(Util::hashCode(u"abc"), 1099313834);
    // Also requires that the hash can be computed at compile time.
    static_assert(Util::hashCode(u"") == 371857150);
    EXPECT_NE(Util::hashCode(u"ab"), Util::hashCode(u"ba"));
    EXPECT_NE(Util::hashCode(u"abc"), Util::hashCode(u"ABC"));
}

}  // namespace
}  // namespace brisk::text
