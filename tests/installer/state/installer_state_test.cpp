// InstallerState scenarios on a temporary device directory: what Load works out from the record
// and the description, what the driver's updates change, and what Save writes.
#include "installer/installer_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/process_state.h"
#include "state_fixture.h"

namespace installer {

// Reaches the private readers of the two documents.
struct InstallerStateProbe {
    // The result tells whether a document was found and read; on false the tests expect the output
    // to hold nothing.
    static bool loadGameInfo(std::optional<GameInfo>& info) {
        return InstallerState::LoadGameInfo(info);
    }
    static bool loadPackageInfo(std::shared_ptr<const InstallerInfo>& info) {
        return InstallerState::LoadPackageInfo(info);
    }
};

namespace {

using Text = std::optional<std::u16string>;
using test::names;
namespace fs = std::filesystem;

BundleInfo bundle(const char16_t* name, Text version, Text minVersion, std::int64_t size) {
    return BundleInfo(name, std::move(version), std::move(minVersion), size);
}

InstallerInfo description(Text version, std::int64_t runtimeSize, std::vector<PackageInfo> packages,
                          std::size_t current = 0) {
    // The current package is copied out in a statement of its own because the order in which call
    // arguments are evaluated is not fixed: inside the call, packages could already have been
    // moved from. An index past the end throws from at().
    PackageInfo currentPackage = packages.at(current);
    return InstallerInfo(std::move(version), std::move(currentPackage), runtimeSize,
                         std::move(packages));
}

class InstallerStateTest : public test::StateFixture {};

TEST_F(InstallerStateTest, NothingInstalledExtractsRuntimeAndCarriedBundles) {
    setDescription(description(
        u"2.0", 100,
        {PackageInfo(u"Part 1",
                     {bundle(u"core", u"1.0", u"1.0", 10), bundle(u"zero", u"0", u"0", 5),
                      bundle(u"music", u"1.4", u"1.0", 20)},
                     PackageType::Installer)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::PackageName(), u"Part 1");
    EXPECT_EQ(InstallerState::PackageVersion(), u"2.0");
    EXPECT_EQ(InstallerState::Version(), u"");
    EXPECT_TRUE(InstallerState::ExtractGame());
    EXPECT_EQ(InstallerState::ExtractBundles(), names({u"core", u"music"}));
    EXPECT_TRUE(InstallerState::RequiredPackages().empty());
    EXPECT_EQ(InstallerState::RuntimeSize(), 100);
    // "zero" is carried at version 0, which is not newer than nothing: it takes no size.
    EXPECT_EQ(InstallerState::GetSize(u"zero"), 0);
    // Runtime 100 plus core 10 plus music 20; the 5 of "zero" is left out. Nothing is installed,
    // so the required space is the same sum.
    EXPECT_EQ(InstallerState::TotalSize(), 130);
    EXPECT_EQ(InstallerState::RequiredSpace(), 130);
    EXPECT_EQ(InstallerState::InstalledSize(), 0);
    EXPECT_FALSE(InstallerState::Installing());
    EXPECT_EQ(InstallerState::Type(), PackageType::Installer);
}

TEST_F(InstallerStateTest, RecordWithoutRuntimeCountsTheRuntimeAsMissing) {
    // The record claims version 2.0, but no runtime is on the device yet. The claim is dropped and
    // the version reads as empty, while the installing flag of the same record is still honoured.
    writeRecord(R"({"m_version":"2.0","m_bundles":[],"m_installing":true})");
    setDescription(description(u"2.0", 100, {PackageInfo(u"P", {}, PackageType::Installer)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::Version(), u"");
    EXPECT_TRUE(InstallerState::ExtractGame());
    EXPECT_TRUE(InstallerState::Installing());

    // Only the runtime is added; the record stays as it was. Its 2.0 now counts and equals the
    // package version, so nothing is left to extract and the 100 of the runtime moves to the
    // installed size.
    installRuntime();
    InstallerState::Load();
    EXPECT_EQ(InstallerState::Version(), u"2.0");
    EXPECT_FALSE(InstallerState::ExtractGame());
    EXPECT_EQ(InstallerState::InstalledSize(), 100);
}

// One bundle "b", carried here (package Here) and perhaps by another package (There).
TEST_F(InstallerStateTest, ClassifiesEachBundle) {
    // Installed here means neither extracted nor missing. It also covers a bundle that is not on
    // the device but that no package gives a usable version.
    enum Outcome { Extract, Missing, Installed };
    struct Case {
        const char* what;
        // nullopt means that the record, or that package, does not have the bundle. The version
        // carried here doubles as its minimum version; only There has a separate one.
        Text installed, here, there, thereMin;
        Outcome outcome;
        std::int64_t size;
    };
    // The rows follow one order of checks. A carried version newer than the installed one means
    // Extract, even if another package demands more: installed 1.0, carried 1.1 and a minimum of
    // 2.0 elsewhere still extracts. Otherwise an installed version below the minimum of the newest
    // package, or none at all, means Missing. The size comes from the newest package, which is why
    // that Extract row has 20 and not 10.
    const Case cases[] = {
        {"not installed, carried", std::nullopt, u"1.0", std::nullopt, std::nullopt, Extract, 10},
        {"not installed, only elsewhere", std::nullopt, std::nullopt, u"1.0", u"1.0", Missing, 20},
        {"installed as carried, required higher elsewhere", u"1.0", u"1.0", u"2.0", u"2.0", Missing,
         20},
        {"installed older than carried", u"1.0", u"1.1", std::nullopt, std::nullopt, Extract, 10},
        {"installed older than carried, newer elsewhere", u"1.0", u"1.1", u"2.0", u"2.0", Extract,
         20},
        {"installed as carried", u"1.1", u"1.1", std::nullopt, std::nullopt, Installed, 10},
        {"installed newer than carried", u"2.0", u"1.0", std::nullopt, std::nullopt, Installed, 10},
        {"installed meets the minimum elsewhere", u"1.0", std::nullopt, u"2.0", u"1.0", Installed,
         20},
        {"installed below the minimum elsewhere", u"1.0", std::nullopt, u"2.0", u"1.5", Missing,
         20},
        {"carried at 0 only", std::nullopt, u"0", std::nullopt, std::nullopt, Installed, 0},
        {"carried at the empty version only", std::nullopt, u"", std::nullopt, std::nullopt,
         Installed, 0},
        {"installed, listed nowhere", u"3.0", std::nullopt, std::nullopt, std::nullopt, Installed,
         0},
        {"case matters in versions not at all", u"1.0-BETA", u"1.0-beta", std::nullopt,
         std::nullopt, Installed, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is cycled by hand so that the record and bundle files of one row cannot
        // count as installed in the next. The framework's own SetUp and TearDown stay paired
        // around the loop.
        TearDown();
        SetUp();
        std::vector<BundleInfo> here;
        if (c.here) {
            here.push_back(bundle(u"b", c.here, c.here, 10));
        }
        std::vector<PackageInfo> packages{PackageInfo(u"Here", here, PackageType::Installer)};
        if (c.there) {
            packages.emplace_back(u"There",
                                  std::vector<BundleInfo>{bundle(u"b", c.there, c.thereMin, 20)},
                                  PackageType::Installer);
        }
        setDescription(description(u"1", 0, packages));
        if (c.installed) {
            // The version is spliced into the JSON unescaped, so rows may only use text without
            // quotes or backslashes.
            writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":")" +
                        brisk::text::toUtf8(*c.installed) + R"(","m_name":"b"}]})");
            // The record alone is not enough: an entry whose file is missing in Assets does not
            // count as installed.
            installBundleFiles({"b"});
        }
        InstallerState::Load();
        // The whole list is compared, so a bundle or package named twice, or an unexpected extra
        // one, fails the row as well.
        const bool extracted = InstallerState::ExtractBundles() == names({u"b"});
        const bool missing = InstallerState::RequiredPackages() == names({u"There"});
        EXPECT_EQ(extracted, c.outcome == Extract);
        EXPECT_EQ(missing, c.outcome == Missing);
        EXPECT_EQ(InstallerState::GetSize(u"b"), c.size);
        EXPECT_EQ(InstallerState::TotalSize(), c.size);
        EXPECT_EQ(InstallerState::InstalledSize(), c.outcome == Installed ? c.size : 0);
        EXPECT_EQ(InstallerState::RequiredSpace(), c.outcome == Extract ? c.size : 0);
        // The version comes back exactly as recorded, so 1.0-BETA keeps its capitals although it
        // compares equal to 1.0-beta. A bundle that is not installed gives nullopt.
        EXPECT_EQ(InstallerState::GetVersion(u"b"), c.installed);
    }
}

TEST_F(InstallerStateTest, NewestPackageGivesSizeRequiredVersionAndPackage) {
    struct Case {
        const char* what;
        // The version that First, and below it Second, gives the bundle. The current package stays
        // empty, so no version is available here and the outcome depends on these two alone.
        const char16_t* firstVersion;
        const char16_t* secondVersion;
        const char16_t* package;
        std::int64_t size;
        const char16_t* required;
    };
    // 1.2 and 1.2.0 compare equal, and a later package replaces an earlier one only when its
    // version is strictly higher, so First stays. The required version is taken from the winner
    // too: 1.1 when Second wins, not the higher of both minimums.
    const Case cases[] = {
        {"the higher version wins", u"1.0", u"1.2", u"Second", 2, u"1.1"},
        {"the higher version wins in either order", u"1.2", u"1.0", u"First", 1, u"0.9"},
        {"equal versions keep the first package", u"1.2", u"1.2.0", u"First", 1, u"0.9"},
        {"a version of 0 takes nothing", u"0", u"", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting the process state is enough between rows because they write no files; the
        // description is replaced just below.
        resetProcessState();
        setDescription(
            description(u"1", 0,
                        {PackageInfo(u"Current", {}, PackageType::Installer),
                         PackageInfo(u"First", {bundle(u"b", c.firstVersion, u"0.9", 1)},
                                     PackageType::Installer),
                         PackageInfo(u"Second", {bundle(u"b", c.secondVersion, u"1.1", 2)},
                                     PackageType::Installer)}));
        InstallerState::Load();
        const InstallerState::Bundle* entry = InstallerState::FindBundle(u"b");
        // The entry exists even in the row where both versions count as 0: being listed creates
        // it, while package, size and required version stay unset.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Package ? Text(entry->Package->Name()) : std::nullopt,
                  c.package ? Text(c.package) : std::nullopt);
        EXPECT_EQ(entry->Size, c.size);
        EXPECT_EQ(entry->RequiredVersion, c.required ? Text(c.required) : std::nullopt);
        EXPECT_EQ(entry->AvailableVersion, std::nullopt);
        EXPECT_EQ(entry->InstalledVersion, std::nullopt);
        // Not carried here and not installed: missing when some package gives it a version.
        EXPECT_EQ(InstallerState::RequiredPackages(),
                  c.package ? names({c.package}) : std::vector<std::u16string>{});
    }
}

TEST_F(InstallerStateTest, RequiredPackagesNamesEachPackageOnceInOrder) {
    setDescription(
        description(u"1", 0,
                    {PackageInfo(u"Here", {}, PackageType::Installer),
                     PackageInfo(u"B", {bundle(u"x", u"1", u"1", 1), bundle(u"y", u"1", u"1", 1)},
                                 PackageType::Installer),
                     PackageInfo(u"A", {bundle(u"z", u"1", u"1", 1)}, PackageType::Installer),
                     PackageInfo(u"C", {bundle(u"w", u"1", u"1", 1)}, PackageType::Installer)}));
    // w is installed and first in the record, so the map's order starts with it.
    writeRecord(R"({"m_bundles":[{"m_version":"1","m_name":"w"}]})");
    installBundleFiles({"w"});
    InstallerState::Load();
    // B lacks both x and y but is named once. It comes before A because the order follows the
    // description, not the alphabet.
    EXPECT_EQ(InstallerState::RequiredPackages(), names({u"B", u"A"}));
    // Four bundles of size 1 each with a runtime of 0; only w is installed.
    EXPECT_EQ(InstallerState::TotalSize(), 4);
    EXPECT_EQ(InstallerState::InstalledSize(), 1);
}

TEST_F(InstallerStateTest, RecordedBundleWithoutItsFileIsNotInstalled) {
    // Five entries, of which only music is a plain file in Assets: core has no file, "../escape"
    // and the empty name are not file names, and dir is a directory.
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                R"({"m_version":"1.0","m_name":"music"},{"m_version":"1.0","m_name":"../escape"},)"
                R"({"m_version":"1.0","m_name":""},{"m_version":"1.0","m_name":"dir"}]})");
    installBundleFiles({"music"});
    fs::create_directories(assetsDir() / "dir");
    setDescription(description(
        u"1", 0,
        {PackageInfo(u"P",
                     {bundle(u"core", u"1.0", u"1.0", 3), bundle(u"music", u"1.0", u"1.0", 4)},
                     PackageType::Installer)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::ExtractBundles(), names({u"core"}));
    // The description still lists core, so the bundle is known and merely has no installed
    // version.
    EXPECT_EQ(InstallerState::GetVersion(u"core"), std::nullopt);
    EXPECT_EQ(InstallerState::GetVersion(u"music"), Text(u"1.0"));
    // Names that cannot be files in Assets, and directories, are not installed bundles.
    EXPECT_EQ(InstallerState::FindBundle(u"../escape"), nullptr);
    EXPECT_EQ(InstallerState::FindBundle(u""), nullptr);
    EXPECT_EQ(InstallerState::FindBundle(u"dir"), nullptr);
    // An unknown name gives an empty version, whereas a known bundle that is not installed gives
    // nullopt, as core does above. Callers can tell the two apart.
    EXPECT_EQ(InstallerState::GetVersion(u"unknown"), Text(u""));
    EXPECT_EQ(InstallerState::GetSize(u"unknown"), 0);
}

// A bundle's file may be a link: it counts when it leads to a regular file, as a plain file does,
// whichever of the record's bundles the directory happens to list first.
TEST_F(InstallerStateTest, RecordedBundleBehindALinkCountsByWhereItLeads) {
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1.0","m_name":"to-file"},)"
                R"({"m_version":"1.0","m_name":"to-dir"},{"m_version":"1.0","m_name":"dangling"},)"
                R"({"m_version":"1.0","m_name":"plain"}]})");
    // The file "target" is deliberately not in the record; it only serves as the place to-file
    // leads to.
    installBundleFiles({"plain", "target"});
    fs::create_directories(assetsDir() / "folder");
    // A relative link target is resolved from the directory of the link, so the bare name finds
    // the file inside Assets.
    fs::create_symlink("target", assetsDir() / "to-file");
    fs::create_symlink("folder", assetsDir() / "to-dir");
    // Creating a link does not require its target to exist, so this succeeds and leaves a link
    // that leads nowhere.
    fs::create_symlink("nowhere", assetsDir() / "dangling");
    InstallerState::Load();
    EXPECT_EQ(InstallerState::GetVersion(u"to-file"), Text(u"1.0"));
    EXPECT_EQ(InstallerState::GetVersion(u"plain"), Text(u"1.0"));
    for (const char16_t* missing : {u"to-dir", u"dangling"}) {
        // No description is set, so a recorded bundle that fails the file check has no other
        // source and gets no entry at all.
        EXPECT_EQ(InstallerState::FindBundle(missing), nullptr) << brisk::text::toUtf8(missing);
    }
}

// A name the file system cannot even look up (longer than a file name may be) is a bundle whose
// file is missing, as for any other name; Load does not fail over it.
TEST_F(InstallerStateTest, RecordedNameTooLongForAFileIsNotInstalled) {
    // Common file systems limit a name to 255 bytes, so looking this one up gives an error and not
    // a plain "does not exist".
    const std::string tooLong(300, 'x');
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1.0","m_name":")" + tooLong +
                R"("},{"m_version":"1.0","m_name":"core"}]})");
    installBundleFiles({"core"});
    ASSERT_NO_THROW(InstallerState::Load());
    EXPECT_EQ(InstallerState::FindBundle(brisk::text::fromUtf8(tooLong)), nullptr);
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1.0"));
    // The overlong name is not reported either: it is treated as an ordinary missing file.
    EXPECT_TRUE(logged().empty());
}

// Sizes are taken as the description gives them, but a total beyond 64 bits is an error that
// reaches Load's caller, not a wrapped (or undefined) sum.
TEST_F(InstallerStateTest, SizesAddingUpBeyond64BitsAreRefused) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string what;
        std::int64_t runtimeSize;
        std::vector<std::int64_t> sizes;
        bool refused;
    };
    // With 2^63 - 1 as the largest value, half of it rounded down plus one is 2^62, and two of
    // those make 2^63, one too many. The third row reaches the limit exactly: 1 + (largest - 2) +
    // 1. In the last row the sum falls below -2^63, so the lower end is checked as well.
    const Case cases[] = {
        {"runtime and one bundle", 5, {largest}, true},
        {"two bundles", 0, {largest / 2 + 1, largest / 2 + 1}, true},
        {"exactly the largest", 1, {largest - 2, 1}, false},
        {"negative sizes below the smallest", 0, {-largest, -largest}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BundleInfo> bundles;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // The names must differ, or the sizes would belong to one bundle and not be added. Two
            // names suffice because no row has more than two sizes.
            bundles.push_back(bundle(i == 0 ? u"a" : u"b", u"1", u"1", c.sizes[i]));
        }
        setDescription(
            description(u"1", c.runtimeSize, {PackageInfo(u"P", bundles, PackageType::Installer)}));
        if (c.refused) {
            // Unlike an unreadable document, which is logged and counts as absent, this error
            // leaves Load as an exception.
            EXPECT_THROW(InstallerState::Load(), std::overflow_error);
        } else {
            ASSERT_NO_THROW(InstallerState::Load());
            EXPECT_EQ(InstallerState::TotalSize(), largest);
            EXPECT_EQ(InstallerState::RequiredSpace(), largest);
        }
    }
}

TEST_F(InstallerStateTest, RecordWithDuplicateNamesMergesBeforeUse) {
    // The carried 1.1 lies between the two recorded versions. Using the first entry would compare
    // 1.0 with 1.1 and extract; the merged 1.2 is newer, so nothing is extracted.
    writeRecord(R"({"m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                R"({"m_version":"1.2","m_name":"core"}]})");
    installBundleFiles({"core"});
    setDescription(description(
        u"1", 0,
        {PackageInfo(u"P", {bundle(u"core", u"1.1", u"1.0", 3)}, PackageType::Installer)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1.2"));
    EXPECT_TRUE(InstallerState::ExtractBundles().empty());
}

// Each name keeps its first position and its highest version; a name whose file is missing stays
// out however often the record lists it.
TEST_F(InstallerStateTest, RepeatedNameKeepsFirstPlaceAndTopVersion) {
    // core appears with 1.0, 1.2 and 1.1, so neither the first nor the last entry holds the
    // answer. gone appears twice and has no file.
    writeRecord(R"({"m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                R"({"m_version":"1.0","m_name":"music"},{"m_version":"1.2","m_name":"core"},)"
                R"({"m_version":"2.0","m_name":"gone"},{"m_version":"1.1","m_name":"core"},)"
                R"({"m_version":"3.0","m_name":"gone"}]})");
    installBundleFiles({"core", "music"});
    InstallerState::Load();
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1.2"));
    EXPECT_EQ(InstallerState::FindBundle(u"gone"), nullptr);
    InstallerState::Save();
    // The saved text shows the order, which lookups by name cannot: core stays ahead of music
    // although its highest version came after it. The game version is empty because none was
    // recorded.
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"","m_bundles":[{"m_version":"1.2","m_name":"core"},)"
              R"({"m_version":"1.0","m_name":"music"}],"m_installing":false})");
}

// Enough names that the lookups outgrow any small table: every one is found, in order.
TEST_F(InstallerStateTest, ManyBundlesAreEachFoundAndKeepTheirOrder) {
    constexpr int kBundles = 1000;
    GameInfo record(u"1");
    std::vector<BundleInfo> carried;
    std::vector<std::string> files;
    std::vector<std::u16string> expected;
    for (int index = 0; index < kBundles; ++index) {
        const std::u16string name = u"b" + brisk::text::fromUtf8(std::to_string(index));
        // The index serves as the size, so a lookup that returned a neighbouring bundle would show
        // up as a wrong number.
        carried.push_back(BundleInfo(name, u"2", u"1", index));
        // Even bundles are recorded at the carried version 2 and need nothing; the 500 odd ones
        // are not installed and must be extracted in the order of the description.
        if (index % 2 == 0) {
            record.Item(name, u"2");
            files.push_back(brisk::text::toUtf8(name));
        } else {
            expected.push_back(name);
        }
    }
    writeRecord(toJson(record));
    installBundleFiles(files);
    setDescription(description(u"1", 0, {PackageInfo(u"P", carried, PackageType::Installer)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::ExtractBundles(), expected);
    for (int index = 0; index < kBundles; ++index) {
        const std::u16string name = u"b" + brisk::text::fromUtf8(std::to_string(index));
        EXPECT_EQ(InstallerState::GetSize(name), index);
        EXPECT_EQ(InstallerState::GetVersion(name), index % 2 == 0 ? Text(u"2") : std::nullopt);
    }
}

// Exactly 16 files fill the listing's first table as far as it may be filled; a name without a
// file must still be looked up to its end.
TEST_F(InstallerStateTest, AFullAssetsListingStillAnswersForANameWithoutAFile) {
    GameInfo record(u"1");
    std::vector<std::string> files;
    for (int index = 0; index < 16; ++index) {
        files.push_back("b" + std::to_string(index));
        record.Item(brisk::text::fromUtf8(files.back()), u"1");
    }
    // This name is recorded but gets no file and no description entry, so Load has to look for it
    // in a listing that does not contain it.
    record.Item(u"absent", u"1");
    writeRecord(toJson(record));
    installBundleFiles(files);
    InstallerState::Load();
    EXPECT_EQ(InstallerState::GetVersion(u"b15"), Text(u"1"));
    EXPECT_EQ(InstallerState::FindBundle(u"absent"), nullptr);
}

TEST_F(InstallerStateTest, UpdatesRecordWhatWasExtracted) {
    // No runtime is installed, so the runtime of 7 counts as required next to core and new. newer
    // is recorded at 2.0 while 1.0 is carried, so it is left alone.
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                R"({"m_version":"2.0","m_name":"newer"}]})");
    installBundleFiles({"core", "newer"});
    setDescription(
        description(u"2", 7,
                    {PackageInfo(u"P",
                                 {bundle(u"core", u"1.1", u"1.0", 3), bundle(u"new", u"1", u"1", 4),
                                  bundle(u"newer", u"1.0", u"1.0", 5)},
                                 PackageType::Installer)}));
    InstallerState::Load();
    // The list is kept by value. The check below shows that an update does not alter it, so a
    // caller can update bundles while walking such a copy.
    const std::vector<std::u16string> before = InstallerState::ExtractBundles();
    EXPECT_EQ(before, names({u"core", u"new"}));

    // The installed version becomes the one carried here, 1.1, and the bundle leaves the list of
    // those to extract.
    InstallerState::UpdateBundleVersion(u"core");
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1.1"));
    EXPECT_EQ(InstallerState::ExtractBundles(), names({u"new"}));
    EXPECT_EQ(before, names({u"core", u"new"}));

    // A second call, and names not in the list, change nothing: a bundle installed newer than
    // carried here keeps its version, however often it is named.
    InstallerState::UpdateBundleVersion(u"core");
    InstallerState::UpdateBundleVersion(u"unknown");
    InstallerState::UpdateBundleVersion(u"newer");
    InstallerState::UpdateBundleVersion(u"newer");
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1.1"));
    EXPECT_EQ(InstallerState::GetVersion(u"newer"), Text(u"2.0"));
    EXPECT_EQ(InstallerState::ExtractBundles(), names({u"new"}));

    EXPECT_TRUE(InstallerState::ExtractGame());
    // Takes over the package version, 2, as the installed version; this is what clears
    // ExtractGame.
    InstallerState::UpdateGameVersion();
    EXPECT_EQ(InstallerState::Version(), u"2");
    EXPECT_FALSE(InstallerState::ExtractGame());
    // Sizes are recomputed only by the next Load.
    EXPECT_EQ(InstallerState::RequiredSpace(), 14);
}

TEST_F(InstallerStateTest, AnUpdatePackageCountsWhatIsInstalled) {
    installRuntime();
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1","m_name":"core"}]})");
    installBundleFiles({"core"});
    setDescription(description(
        u"1", 10, {PackageInfo(u"Patch", {bundle(u"core", u"1", u"1", 5)}, PackageType::Update)}));
    InstallerState::Load();
    EXPECT_EQ(InstallerState::Type(), PackageType::Update);
    // Runtime 10 plus core 5, both already at the carried version. The Update type does not keep
    // the runtime out of the sum.
    EXPECT_EQ(InstallerState::InstalledSize(), 15);
}

TEST_F(InstallerStateTest, LoadStartsOverEachTime) {
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1","m_name":"a"}],)"
                R"("m_installing":true})");
    installBundleFiles({"a"});
    installRuntime();
    setDescription(description(
        u"2", 10, {PackageInfo(u"P", {bundle(u"b", u"1", u"1", 5)}, PackageType::Update)}));
    InstallerState::Load();
    InstallerState::Installing(false);
    // Record and description both vanish while the runtime and the file of "a" stay on the device.
    // Files alone prove nothing: without a record there is no version and no bundle.
    fs::remove(recordPath());
    m_resources->package.reset();
    InstallerState::Load();
    EXPECT_EQ(InstallerState::PackageName(), u"");
    EXPECT_EQ(InstallerState::PackageVersion(), u"");
    EXPECT_EQ(InstallerState::Version(), u"");
    EXPECT_EQ(InstallerState::Type(), PackageType::Installer);
    EXPECT_FALSE(InstallerState::Installing());
    EXPECT_EQ(InstallerState::TotalSize(), 0);
    EXPECT_EQ(InstallerState::RuntimeSize(), 0);
    EXPECT_EQ(InstallerState::FindBundle(u"a"), nullptr);
    EXPECT_EQ(InstallerState::FindBundle(u"b"), nullptr);
    EXPECT_TRUE(InstallerState::ExtractBundles().empty());
    // With no description there is no package version that could be newer than the installed one,
    // so nothing is to be extracted.
    EXPECT_FALSE(InstallerState::ExtractGame());
    EXPECT_TRUE(logged().empty());
}

TEST_F(InstallerStateTest, UnreadableDocumentsAreLoggedAndCountAsAbsent) {
    struct Case {
        const char* what;
        // No value means that Version.json is not written, which leaves the legacy record as the
        // source. For the package it means that there is no resource at all.
        std::optional<std::string> record;
        std::optional<std::string> package;
        bool resourceFails;
        std::size_t logs;
    };
    // Type 1 is read as Update, which differs from the default Installer, so the type check below
    // shows whether the description was really taken.
    const std::string goodPackage =
        R"({"m_version":"2","m_installerPackages":[],"m_currentPackage":{"m_type":1,)"
        R"("m_name":"P","m_bundles":[{"m_name":"core","m_version":"1"}]},"m_runtimeSize":5})";
    // Each row breaks at most one document, and each broken one costs exactly one log entry. A
    // missing resource is normal and logs nothing.
    const Case cases[] = {
        {"malformed record", "{", goodPackage, false, 1},
        {"record of the wrong shape", R"({"m_bundles":{}})", goodPackage, false, 1},
        {"malformed description", std::nullopt, "{\"m_version\":", false, 1},
        {"description without lists", std::nullopt, R"({"m_version":"2"})", false, 1},
        {"unreadable resource", std::nullopt, goodPackage, true, 1},
        {"no resource", std::nullopt, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        installRuntime();
        installBundleFiles({"core"});
        // The legacy record is not consulted when Version.json exists but cannot be read.
        writeLegacy("core 1\n");
        if (c.record) {
            writeRecord(*c.record);
        }
        if (c.package) {
            setDescriptionText(*c.package);
        }
        m_resources->failing = c.resourceFails;
        InstallerState::Load();
        EXPECT_EQ(logged().size(), c.logs);
        const bool descriptionRead = InstallerState::PackageName() == u"P";
        // An empty optional compares unequal to any string, so the row without a resource gives
        // false here.
        EXPECT_EQ(descriptionRead, c.package == goodPackage && !c.resourceFails);
        if (c.record) {
            EXPECT_EQ(InstallerState::FindBundle(u"core") != nullptr, descriptionRead);
            // With the record unreadable, core can only come from the description: known but not
            // installed gives nullopt, unknown gives the empty version. Had the legacy record been
            // used, the version would be 1.
            EXPECT_EQ(InstallerState::GetVersion(u"core"),
                      descriptionRead ? std::nullopt : Text(u""));
        } else {
            // The legacy record still supplies core at 1 although the description failed: the two
            // documents are read independently.
            EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"1"));
        }
        EXPECT_EQ(InstallerState::Type(),
                  descriptionRead ? PackageType::Update : PackageType::Installer);
    }
}

TEST_F(InstallerStateTest, ReadersGiveNoDocumentWhenThereIsNone) {
    std::optional<GameInfo> record;
    EXPECT_FALSE(InstallerStateProbe::loadGameInfo(record));
    EXPECT_FALSE(record);
    std::shared_ptr<const InstallerInfo> info;
    EXPECT_FALSE(InstallerStateProbe::loadPackageInfo(info));
    EXPECT_FALSE(info);

    // A legacy file with only comments and blank lines is still a document. The reader succeeds
    // with no bundles and an empty, not absent, game version.
    writeLegacy("# only a comment\n\n   \n");
    EXPECT_TRUE(InstallerStateProbe::loadGameInfo(record));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->Bundles().empty());
    EXPECT_EQ(record->Version(), Text(u""));

    // The three leading bytes are the UTF-8 byte order mark, which the reader has to skip before
    // the JSON. The legacy file is still there, so the 3 also shows that Version.json is
    // preferred. The same variable is reused and its earlier content is replaced.
    writeRecord("\xEF\xBB\xBF{\"m_version\":\"3\",\"m_bundles\":[]}");
    EXPECT_TRUE(InstallerStateProbe::loadGameInfo(record));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Version(), Text(u"3"));
    EXPECT_TRUE(logged().empty());
}

TEST_F(InstallerStateTest, SaveWritesTheInstalledState) {
    installRuntime();
    // gone has no file, so it must disappear from the saved record.
    writeRecord(R"({"m_version":"1","m_bundles":[{"m_version":"1","m_name":"old"},)"
                R"({"m_version":"1","m_name":"gone"}],"m_installing":false})");
    installBundleFiles({"old"});
    setDescription(description(
        u"2", 10,
        {PackageInfo(u"P", {bundle(u"new", u"2", u"1", 5), bundle(u"old", u"1.5", u"1", 5)},
                     PackageType::Installer),
         PackageInfo(u"Q", {bundle(u"elsewhere", u"1", u"1", 5)}, PackageType::Installer)}));
    InstallerState::Load();
    InstallerState::Installing(true);
    // Only the bundle is updated, as in an installation stopped halfway: the first save keeps game
    // version 1 and old at 1 next to new at 2, with the installing flag set.
    InstallerState::UpdateBundleVersion(u"new");
    InstallerState::Save();
    // Insertion order of the state: the record's bundles first, then the description's; bundles
    // without an installed version are left out.
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"1","m_bundles":[{"m_version":"1","m_name":"old"},)"
              R"({"m_version":"2","m_name":"new"}],"m_installing":true})");

    // Completes the installation: the game goes to 2 and old to the carried 1.5. The second save
    // must replace the whole first record, flag included.
    InstallerState::UpdateGameVersion();
    InstallerState::UpdateBundleVersion(u"old");
    InstallerState::Installing(false);
    EXPECT_TRUE(InstallerState::TrySave());
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"2","m_bundles":[{"m_version":"1.5","m_name":"old"},)"
              R"({"m_version":"2","m_name":"new"}],"m_installing":false})");
    EXPECT_TRUE(logged().empty());
}

TEST_F(InstallerStateTest, SaveWithoutBundlesWritesAnEmptyList) {
    InstallerState::Load();
    InstallerState::Save();
    EXPECT_EQ(readFile(recordPath()), R"({"m_version":"","m_bundles":[],"m_installing":false})");
    std::vector<fs::path> present;
    // Lists the whole game directory to show that saving leaves no other file behind, such as a
    // temporary one.
    for (const auto& entry : fs::directory_iterator(gameDir())) {
        present.push_back(entry.path());
    }
    // Directory iteration has no defined order, so the paths are sorted before they are compared.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<fs::path>{assetsDir(), recordPath()}));
}

TEST_F(InstallerStateTest, LegacyRecordConvertsOnTheFirstSave) {
    installRuntime();
    // Covers what the legacy format allows: a comment line, CRLF and LF line ends, and a space or
    // a tab between name and version. voice gets no file below and is dropped like any recorded
    // bundle without one.
    writeLegacy("#installed bundles\r\ncore 2.0.0\r\nmusic\t1.4\r\nvoice 1.0\n");
    installBundleFiles({"core", "music"});
    setDescription(description(
        u"2.0.0", 10,
        {PackageInfo(u"P", {bundle(u"core", u"2.0.0", u"1", 5), bundle(u"music", u"1.5", u"1", 5)},
                     PackageType::Installer)}));
    InstallerState::Load();
    // The legacy record has no game version: the runtime is extracted again.
    EXPECT_EQ(InstallerState::Version(), u"");
    EXPECT_TRUE(InstallerState::ExtractGame());
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"2.0.0"));
    EXPECT_EQ(InstallerState::GetVersion(u"music"), Text(u"1.4"));
    EXPECT_EQ(InstallerState::FindBundle(u"voice"), nullptr);
    // core is already at the carried 2.0.0; music is at 1.4 with 1.5 carried.
    EXPECT_EQ(InstallerState::ExtractBundles(), names({u"music"}));

    EXPECT_TRUE(InstallerState::TrySave());
    // The old file goes away with the first save, once its content is in the new record.
    EXPECT_FALSE(fs::exists(legacyPath()));
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"","m_bundles":[{"m_version":"2.0.0","m_name":"core"},)"
              R"({"m_version":"1.4","m_name":"music"}],"m_installing":false})");

    // From now on the record is read, and a new version.dat is ignored.
    writeLegacy("core 0.1\n");
    InstallerState::Load();
    EXPECT_EQ(InstallerState::GetVersion(u"core"), Text(u"2.0.0"));
}

TEST_F(InstallerStateTest, LegacyRecordThatCannotBeDeletedStillSaves) {
    // A directory with something in it cannot be deleted as a file can, whatever rights the test
    // runs with, so the removal fails reliably.
    fs::create_directories(legacyPath() / "content");
    InstallerState::Load();
    // The record itself was written, so the save counts as successful; the failed deletion leaves
    // just the one log entry checked below.
    EXPECT_TRUE(InstallerState::TrySave());
    EXPECT_TRUE(fs::exists(recordPath()));
    EXPECT_EQ(logged().size(), 1u);
}

}  // namespace
}  // namespace installer
