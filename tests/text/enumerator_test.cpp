/*
 * Checks the contract shared by the walks over slices, words, joined text and lists: current()
 * gives the default value until the first moveNext and again once the walk has ended.
 */
#include "brisk/text/enumerator.h"

#include <gtest/gtest.h>

#include <vector>

#include "brisk/text/slice.h"
#include "brisk/text/util.h"
#include "brisk/text/words.h"

namespace brisk::text {
namespace {

// Walks one element and reads current() at both ends, where it is the default value.
template <class Walk, class Value>
void expectDefaultOutsideTheWalk(Walk walk, const Value& only) {
    EXPECT_EQ(walk.current(), Value{});
    ASSERT_TRUE(walk.moveNext());
    EXPECT_EQ(walk.current(), only);
    EXPECT_FALSE(walk.moveNext());
    EXPECT_EQ(walk.current(), Value{});
    // A further moveNext after the end must stay false and must not bring the element back.
    EXPECT_FALSE(walk.moveNext());
    EXPECT_EQ(walk.current(), Value{});
}

TEST(Enumerator, CurrentIsTheDefaultBeforeAndAfterTheWalk) {
    const std::u16string text = u"xy";
    expectDefaultOutsideTheWalk(Slice::create(text, 1).GetEnumerator(), u'y');
    expectDefaultOutsideTheWalk(Slice::create(text, 1).words().GetEnumerator(),
                                Slice::create(text, 1));
    const std::vector<std::u16string> one{u"z"};
    // One item joins without a separator, so the walk has just the character z.
    expectDefaultOutsideTheWalk(Util::join(std::u16string_view(u","), one).GetEnumerator(), u'z');
    expectDefaultOutsideTheWalk(Util::single(std::u16string(u"w"))->GetEnumerator(),
                                std::u16string(u"w"));
}

}  // namespace
}  // namespace brisk::text
