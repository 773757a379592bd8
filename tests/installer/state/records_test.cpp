// The records' constructors and defaults, and GameInfo's name-keyed access.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/game_info.h"
#include "installer/installer_info.h"
#include "installer/package_info.h"
#include "installer/records_json.h"

namespace installer {
namespace {

using Text = std::optional<std::u16string>;
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Flattens the bundles to (name, version) pairs in list order, with "<absent>" for a missing
// version. On a record read from JSON, the list seen here already has duplicate names merged,
// which the merge test below relies on.
Entries entriesOf(GameInfo& info) {
    Entries entries;
    for (const InstalledBundleInfo& bundle : info.Bundles()) {
        entries.emplace_back(bundle.Name(), bundle.Version().value_or(u"<absent>"));
    }
    return entries;
}

TEST(BundleInfoTest, ConstructorDefaults) {
    struct Case {
        Text name, version, minVersion;
        std::u16string expectName, expectVersion, expectMin;
    };
    // An absent name or version becomes the empty text, and an absent minimum version takes the
    // version. So version 1.2 alone gives a minimum of 1.2, while a minimum of 0.5 without a
    // version stays 0.5 and the version is empty.
    const Case cases[] = {
        {u"core", u"1.2", u"1.0", u"core", u"1.2", u"1.0"},
        {u"core", u"1.2", std::nullopt, u"core", u"1.2", u"1.2"},
        {std::nullopt, std::nullopt, std::nullopt, u"", u"", u""},
        {u"core", std::nullopt, u"0.5", u"core", u"", u"0.5"},
        {u"core", u"", std::nullopt, u"core", u"", u""},
    };
    for (const Case& c : cases) {
        const BundleInfo bundle(c.name, c.version, c.minVersion, 77);
        EXPECT_EQ(bundle.Name(), c.expectName);
        // Comparing with a Text that holds a value makes an absent version fail, even where the
        // expected text is empty.
        EXPECT_EQ(bundle.Version(), Text(c.expectVersion));
        EXPECT_EQ(bundle.MinVersion(), Text(c.expectMin));
        EXPECT_EQ(bundle.Size(), 77);
    }
}

TEST(PackageInfoTest, KeepsBundlesInOrderAndDefaultsName) {
    const PackageInfo package(std::nullopt,
                              {BundleInfo(u"b", u"1", u"1", 1), BundleInfo(u"a", u"2", u"2", 2)},
                              PackageType::Update);
    EXPECT_EQ(package.Name(), u"");
    EXPECT_EQ(package.Type(), PackageType::Update);
    ASSERT_EQ(package.Bundles().size(), 2u);
    // "b" stays ahead of "a": the bundles keep the order given and are not sorted.
    EXPECT_EQ(package.Bundles()[0].Name(), u"b");
    EXPECT_EQ(package.Bundles()[1].Name(), u"a");
    // These numbers are what m_type holds in the JSON documents, so changing them would alter the
    // meaning of documents already written.
    EXPECT_EQ(static_cast<int>(PackageType::Installer), 0);
    EXPECT_EQ(static_cast<int>(PackageType::Update), 1);
}

// An absent current package is replaced by an empty one of type Installer, so CurrentPackage can
// be read without a check for absence.
TEST(InstallerInfoTest, WithoutCurrentPackageReportsAnEmptyInstallerPackage) {
    const InstallerInfo info(std::nullopt, std::nullopt, 123, {});
    EXPECT_EQ(info.Version(), Text(u""));
    EXPECT_EQ(info.RuntimeSize(), 123);
    EXPECT_TRUE(info.InstallerPackages().empty());
    EXPECT_EQ(info.CurrentPackage().Name(), u"");
    EXPECT_TRUE(info.CurrentPackage().Bundles().empty());
    EXPECT_EQ(info.CurrentPackage().Type(), PackageType::Installer);
}

TEST(GameInfoTest, ConstructorsStartEmpty) {
    GameInfo plain;
    // A constructed record has an empty version, whereas one read from a document without
    // m_version has none at all.
    EXPECT_EQ(plain.Version(), Text(u""));
    EXPECT_FALSE(plain.Installing());
    EXPECT_TRUE(plain.Bundles().empty());
    GameInfo versioned(u"2.0");
    EXPECT_EQ(versioned.Version(), Text(u"2.0"));
    EXPECT_TRUE(versioned.Bundles().empty());
}

TEST(GameInfoTest, ItemWritesAndReads) {
    struct Step {
        std::u16string name;
        Text value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Entries expect;
    };
    // In the last case removing b turns a, b, c into a, c, so c moves from third to second place.
    // The update to 9 must find it there, and b, added again, goes to the end: a 1, c 9, b 2.
    const Case cases[] = {
        {"the empty text records the bundle", {{u"core", u""}}, {{u"core", u""}}},
        {"absent removes",
         {{u"core", u"1"}, {u"music", u"2"}, {u"core", std::nullopt}},
         {{u"music", u"2"}}},
        {"removing an unlisted name changes nothing",
         {{u"core", u"1"}, {u"other", std::nullopt}},
         {{u"core", u"1"}}},
        {"a new version keeps the position",
         {{u"core", u"1"}, {u"music", u"2"}, {u"core", u"3"}},
         {{u"core", u"3"}, {u"music", u"2"}}},
        {"a new name appends", {{u"b", u"1"}, {u"a", u"1"}}, {{u"b", u"1"}, {u"a", u"1"}}},
        {"names are case-sensitive",
         {{u"core", u"1"}, {u"Core", u"2"}},
         {{u"core", u"1"}, {u"Core", u"2"}}},
        {"remove from the middle, then update the later one",
         {{u"a", u"1"},
          {u"b", u"1"},
          {u"c", u"1"},
          {u"b", std::nullopt},
          {u"c", u"9"},
          {u"b", u"2"}},
         {{u"a", u"1"}, {u"c", u"9"}, {u"b", u"2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameInfo info(u"1.0");
        for (const Step& step : c.steps) {
            // With a value, Item writes: a text, even an empty one, is stored, and an absent value
            // removes the bundle.
            info.Item(step.name, step.value);
        }
        EXPECT_EQ(entriesOf(info), c.expect);
        // Reads each bundle back by name, so that the lookup and the list are shown to agree after
        // the same steps.
        for (const auto& [name, version] : c.expect) {
            EXPECT_EQ(info.Item(name), Text(version));
        }
        EXPECT_EQ(info.Item(u"unlisted"), std::nullopt);
    }
}

TEST(GameInfoTest, ReadRecordMergesDuplicateNamesByVersion) {
    struct Case {
        const char* document;
        Entries expect;
    };
    // The higher version wins whichever comes first, and the entry stays where the name first
    // appeared: a 1, b 1, a 3, A 2 becomes a 3, b 1, A 2. This differs from the line record, where
    // the later line wins even with a lower version.
    const Case cases[] = {
        {R"({"m_version":"1","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
         R"({"m_version":"1.2","m_name":"core"}],"m_installing":false})",
         {{u"core", u"1.2"}}},
        {R"({"m_version":"1","m_bundles":[{"m_version":"1.2","m_name":"core"},)"
         R"({"m_version":"1.0","m_name":"core"}],"m_installing":false})",
         {{u"core", u"1.2"}}},
        // Equal versions: the first text stays.
        {R"({"m_bundles":[{"m_version":"1.2","m_name":"a"},{"m_version":"1.2.0","m_name":"a"}]})",
         {{u"a", u"1.2"}}},
        {R"({"m_bundles":[{"m_version":"1","m_name":"a"},{"m_version":"1","m_name":"b"},)"
         R"({"m_version":"3","m_name":"a"},{"m_version":"2","m_name":"A"}]})",
         {{u"a", u"3"}, {u"b", u"1"}, {u"A", u"2"}}},
        // An absent version counts as 0 and is replaced by any higher one.
        {R"({"m_bundles":[{"m_name":"a"},{"m_version":"0.1","m_name":"a"}]})", {{u"a", u"0.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        GameInfo info = fromJson<GameInfo>(c.document);
        EXPECT_EQ(entriesOf(info), c.expect);
    }
}

// Name access must merge duplicates before it reads or writes. The first call therefore returns
// 1.2, the higher of the two, and the write of 2.0 replaces the one merged entry, leaving no
// second core behind.
TEST(GameInfoTest, ItemOnAReadRecordBuildsTheMapFirst) {
    GameInfo info = fromJson<GameInfo>(
        R"({"m_bundles":[{"m_version":"1.0","m_name":"core"},{"m_version":"1.2","m_name":"core"}]})");
    EXPECT_EQ(info.Item(u"core"), Text(u"1.2"));
    info.Item(u"core", u"2.0");
    info.Item(u"music", u"1");
    EXPECT_EQ(entriesOf(info), (Entries{{u"core", u"2.0"}, {u"music", u"1"}}));
}

}  // namespace
}  // namespace installer
