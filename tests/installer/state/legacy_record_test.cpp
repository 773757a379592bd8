// Reading the legacy line record version.dat into a GameInfo.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "installer/installer_state.h"

namespace installer {
namespace {

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Feeds one line record through InstallerState::Parse and flattens the bundles to (name, version)
// pairs in record order. The two checks run for every input: a line record yields an empty version
// text, present rather than absent, and is not marked as installing.
Entries parse(std::u16string_view text) {
    GameInfo record = InstallerState::Parse(text);
    EXPECT_EQ(record.Version(), std::optional<std::u16string>(u""));
    EXPECT_FALSE(record.Installing());
    Entries entries;
    for (const InstalledBundleInfo& bundle : record.Bundles()) {
        // A bundle without a version shows up as "<absent>", which keeps it distinct from one
        // whose version is the empty text.
        entries.emplace_back(bundle.Name(), bundle.Version().value_or(u"<absent>"));
    }
    return entries;
}

TEST(LegacyRecordTest, ReadsLines) {
    struct Case {
        std::u16string text;
        Entries expect;
    };
    // A value runs to the end of its line, so "core 2.0.0 # old" keeps the "# old", while in "core
    // # old" the '#' stands where the value would begin and the line yields nothing. A backslash
    // followed only by blanks or a comment joins the next line: "core \", newline, "2.0" gives
    // core 2.0, but joined to a blank line core has no value and is dropped. A repeated name takes
    // the later value in its first position, even a lower one: 1.0 then 0.5 gives 0.5.
    const Case cases[] = {
        {u"", {}},
        {u"\n\n   \n\t\n", {}},
        {u"# a comment\n  # another\n", {}},
        {u"#installed bundles\ncore 2.0.0\nmusic\t1.4\n",
         {{u"core", u"2.0.0"}, {u"music", u"1.4"}}},
        {u"  core 2.0.0", {{u"core", u"2.0.0"}}},
        {u"core\t2.0.0", {{u"core", u"2.0.0"}}},
        {u"core 2.0.0\r\nmusic 1\r\n", {{u"core", u"2.0.0"}, {u"music", u"1"}}},
        {u"core 2.0.0\rmusic 1\r", {{u"core", u"2.0.0"}, {u"music", u"1"}}},
        {u"core 2.0.0\n\rmusic 1", {{u"core", u"2.0.0"}, {u"music", u"1"}}},
        {u"core 2.0.0   ", {{u"core", u"2.0.0   "}}},
        {u"core 2.0.0 # old", {{u"core", u"2.0.0 # old"}}},
        {u"core 1 2  3", {{u"core", u"1 2  3"}}},
        {u"core", {}},
        {u"core   ", {}},
        {u"core # old", {}},
        {u"#core 2.0.0", {}},
        {u"core=2.0", {{u"core", u"=2.0"}}},
        {u"core:1;x", {{u"core", u":1;x"}}},
        {u"-x 1", {{u"-x", u"1"}}},
        {u"1.2_a-b. v", {{u"1.2_a-b.", u"v"}}},
        {u"core\u00e9 1.0", {}},
        {u"\u00e9core 1.0", {}},
        {u"*core 1.0", {}},
        {u"core\x01 1.0", {}},
        {u"core 1.0\nstrange\u00e9 2\nmusic 1", {{u"core", u"1.0"}, {u"music", u"1"}}},
        {u"core 1.0\nmusic 1\ncore 1.1", {{u"core", u"1.1"}, {u"music", u"1"}}},
        {u"core 1.0\ncore 0.5", {{u"core", u"0.5"}}},
        {u"core \\\n2.0\nmusic 1", {{u"core", u"2.0"}, {u"music", u"1"}}},
        {u"core \\  \n   2.0", {{u"core", u"2.0"}}},
        {u"core \\ # wrapped\n2.0", {{u"core", u"2.0"}}},
        {u"core \\\n\nmusic 1", {{u"music", u"1"}}},
        {u"core \\\n# note\nmusic 1", {{u"music", u"1"}}},
        {u"core \\", {}},
        {u"\\\ncore 3", {{u"core", u"3"}}},
        {u"core \\x", {{u"core", u"\\x"}}},
        {u"Core 1\ncore 2", {{u"Core", u"1"}, {u"core", u"2"}}},
        {u"core 1\u00e9 \u4e2d", {{u"core", u"1\u00e9 \u4e2d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(brisk::text::toUtf8(c.text)));
        EXPECT_EQ(parse(c.text), c.expect);
    }
}

// '#' ends a name too, but what follows it is a comment (see above).
TEST(LegacyRecordTest, EveryDelimiterThatMayFollowANameEndsIt) {
    // Only the name is compared below, because the blanks are skipped while other delimiters stay
    // in the value, as "=2.0" does in the table above.
    const std::u16string delimiters = u" \t!~+*/%=&|><^()[]{},?:;$\\'\"@`";
    for (char16_t delimiter : delimiters) {
        std::u16string line = u"core";
        line += delimiter;
        line += u"v";
        const Entries entries = parse(line);
        // Fatal, because the next line indexes the first entry. The cast prints the delimiter as a
        // number, readable even for a tab.
        ASSERT_EQ(entries.size(), 1u) << static_cast<int>(delimiter);
        EXPECT_EQ(entries[0].first, u"core");
    }
}

}  // namespace
}  // namespace installer
