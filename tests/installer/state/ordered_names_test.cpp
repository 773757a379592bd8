// OrderedNames keeps insertion order through removals and re-additions.
#include "installer/ordered_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisk/text/utf.h"

namespace installer {
namespace {

// Gives a distinct name for each index, such as "n10" for 10. The digits pass through fromUtf8
// because std::to_string yields narrow characters.
std::u16string nameOf(int index) {
    return u"n" + brisk::text::fromUtf8(std::to_string(index));
}

TEST(OrderedNamesTest, KeepsFirstInsertionOrder) {
    OrderedNames names;
    EXPECT_TRUE(names.add(u"b"));
    EXPECT_TRUE(names.add(u"a"));
    // Adding a listed name reports false and leaves it where it was, so "b" stays first in the
    // list below.
    EXPECT_FALSE(names.add(u"b"));
    EXPECT_TRUE(names.add(u"B"));
    EXPECT_EQ(names.toList(), (std::vector<std::u16string>{u"b", u"a", u"B"}));
    EXPECT_TRUE(names.remove(u"b"));
    EXPECT_FALSE(names.remove(u"b"));
    EXPECT_FALSE(names.contains(u"b"));
    // A name added again after its removal is a new insertion, at the end.
    EXPECT_TRUE(names.add(u"b"));
    EXPECT_EQ(names.toList(), (std::vector<std::u16string>{u"a", u"B", u"b"}));
    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(names.toList().empty());
}

// Keeps the indexes 3, 10, 17 and so on up to 997, which leaves 143 of the 1000 names. The
// survivors are spread over the whole list, so a slip in order or lookup after many removals would
// show.
TEST(OrderedNamesTest, ManyRemovalsKeepTheOrderOfTheRest) {
    OrderedNames names;
    std::vector<std::u16string> expected;
    for (int index = 0; index < 1000; ++index) {
        names.add(nameOf(index));
    }
    for (int index = 0; index < 1000; ++index) {
        if (index % 7 != 3) {
            EXPECT_TRUE(names.remove(nameOf(index)));
        } else {
            expected.push_back(nameOf(index));
        }
    }
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_EQ(names.toList(), expected);
    for (const std::u16string& name : expected) {
        EXPECT_TRUE(names.contains(name));
    }
    // Removing after the squeeze still finds the right entries.
    EXPECT_TRUE(names.remove(expected[1]));
    // Follows the removal because expected[1], here "n10", supplies the name to remove.
    expected.erase(expected.begin() + 1);
    EXPECT_TRUE(names.add(u"last"));
    expected.push_back(u"last");
    EXPECT_EQ(names.toList(), expected);
}

}  // namespace
}  // namespace installer
