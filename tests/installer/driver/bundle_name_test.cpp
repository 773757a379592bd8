/*
 * Checks which names pass as a single file name, with one list that must be accepted and one that
 * must be refused.
 */
#include "installer/bundle_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace installer {
namespace {

TEST(BundleNameTest, OnlyPlainFileNamesPass) {
    // Dots are refused only as the whole name "." or ".."; three dots, or dots beside other
    // characters, are ordinary.
    const std::vector<std::u16string> plain = {u"core", u"core.bundle", u"..core", u"a..b",
                                               u"...",  u"Core 2",      u"ünï",    u".hidden"};
    for (const auto& name : plain) {
        EXPECT_TRUE(isPlainFileName(name));
    }
    // Either kind of slash is refused. The last entry gives its length, as the text would
    // otherwise end at the NUL and become the plain name "a".
    const std::vector<std::u16string> unsafe = {u"",
                                                u".",
                                                u"..",
                                                u"../x",
                                                u"x/..",
                                                u"a/b",
                                                u"/",
                                                u"/etc/passwd",
                                                u"a\\b",
                                                u"\\\\server",
                                                std::u16string(u"a\0b", 3)};
    for (const auto& name : unsafe) {
        EXPECT_FALSE(isPlainFileName(name)) << name.size();
    }
}

}  // namespace
}  // namespace installer
