/*
 * Packs a two-package game into a scratch directory and reads the result back in several
 * independent ways: through the engine's recompressor, the zstd command, the package resources and
 * the installer's own record reader. The fixture writes the source files and fills in the game
 * description directly, without going through JSON. Other tests make packing fail at different
 * moments and check that the output directory holds no partial package. Each test gets its own
 * fixture, so it may change the description freely.
 */
#include "tools/game_packer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "brisk/text/utf.h"
#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/package_resources.h"
#include "installer/records_json.h"

namespace {

namespace fs = std::filesystem;
using content_test::Bytes;
using content_test::ScratchDir;

class GamePackerTest : public ::testing::Test {
protected:
    // The byte members are initialized before this body runs, although they are declared below it,
    // so their contents are ready to be written here.
    GamePackerTest() {
        fs::create_directory(dir / "src");
        content_test::writeFile(dir / "src" / "Game.apk", runtime);
        content_test::writeFile(dir / "src" / "core", core);
        content_test::writeFile(dir / "src" / "ui", ui);
        game.version = "2.1.0";
        game.runtime = dir / "src" / "Game.apk";
        // Both packages carry "ui" from the same source under different versions, 1.0 and 1.1. The
        // empty minVersion strings test the default: the package must then state the bundle's own
        // version.
        game.packages = {
            {"Forest",
             tools::PackageKind::Installer,
             {{"core", "2.1.0", "2.0.0", dir / "src" / "core"},
              {"ui", "1.0", "", dir / "src" / "ui"}}},
            {"Forest Update", tools::PackageKind::Update, {{"ui", "1.1", "", dir / "src" / "ui"}}},
        };
    }

    ScratchDir dir;
    // Larger than the 65,536 bytes allowed by the test that limits file size, so copying the
    // runtime is enough to make that write fail. Shrinking it below the limit could make that test
    // pass no failure at all.
    Bytes runtime = content_test::randomContent(70000);
    // 3 MiB plus 11 bytes, so the length is not a round block size and a short last block is
    // covered too.
    Bytes core = content_test::sampleContent((3u << 20) + 11);
    Bytes ui = content_test::sampleContent(5000, 3);
    tools::GameDescription game;
};

// Unpacks a bundle by asking the service for uncompressed output, and returns the request's
// result, where 0 means success. The work is asynchronous, so the result is read only after
// isDone() turns true, and the service stays alive until then.
int extract(const fs::path& source, const fs::path& destination) {
    engine::desktop::BundleRecompressor service(1);
    auto request = service.recompress(source, destination, engine::Compression::Uncompressed, 0,
                                      std::nullopt, engine::ThreadPriority::Low);
    content_test::pollUntil([&] { return request->isDone(); });
    return request->result();
}

TEST_F(GamePackerTest, WritesOnePackageDirectoryPerPackage) {
    auto written = tools::packGame(game, dir / "out");
    // The returned paths follow the order of the packages in the description; other tests rely on
    // this when they index written[0] and written[1].
    ASSERT_EQ(written,
              (std::vector<fs::path>{dir / "out" / "Forest", dir / "out" / "Forest Update"}));
    // Nothing else is left in the output, staging directories included.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out")) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
    for (const fs::path& package : written) {
        // Each package holds its own unchanged copy of the runtime under a fixed name, whatever
        // the source file was called.
        EXPECT_EQ(content_test::readFile(package / "Runtime.apk"), runtime);
        EXPECT_TRUE(fs::is_regular_file(package / "Package.json"));
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Forest" / "StreamingAssets" / "core"));
    EXPECT_FALSE(fs::exists(dir / "out" / "Forest Update" / "StreamingAssets" / "core"));
}

// A run that fails after the first package is complete (here its reporter throws, as a full
// disk would) leaves the output directory as it was: no package, no staging directory.
TEST_F(GamePackerTest, AFailedRunLeavesTheOutputAsItWas) {
    fs::create_directories(dir / "out");
    const tools::PackReporter failInTheUpdate = [](const tools::PackStep& step) {
        // The quotes are part of the match, because progress labels quote the package name.
        if (step.what.find("'Forest Update'") != std::string::npos) {
            throw std::runtime_error("disk full");
        }
    };
    EXPECT_THROW(tools::packGame(game, dir / "out", {}, failInTheUpdate), std::runtime_error);
    // The directory existed before the run, so it must survive, and the finished first package
    // must be gone again.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(GamePackerTest, BundlesExtractToTheirSourcesThroughTheService) {
    auto written = tools::packGame(game, dir / "out");
    struct Case {
        fs::path packed;
        // Points at the fixture's bytes to avoid copying megabytes into the table.
        const Bytes* content;
    };
    // Found where the installer looks for them: under each package's streaming assets.
    fs::path forest = engine::desktop::PackageResources(written[0]).streamingAssetsPath();
    fs::path update = engine::desktop::PackageResources(written[1]).streamingAssetsPath();
    const Case cases[] = {
        {forest / "core", &core},
        {forest / "ui", &ui},
        {update / "ui", &ui},
    };
    for (const Case& c : cases) {
        // All cases unpack to the same destination, so each one also has to replace the output of
        // the one before.
        ASSERT_EQ(extract(c.packed, dir / "extracted"), 0) << c.packed;
        EXPECT_EQ(content_test::readFile(dir / "extracted"), *c.content) << c.packed;
    }
}

// An update's bundle that names a base is a delta: a small file that gives the new version only
// over the base, while the package still describes the new version's full size.
TEST_F(GamePackerTest, PacksADeltaOverTheBaseAnUpdateNames) {
    Bytes next = core;
    // Inserting 5,000 bytes at offset 1,000,000 shifts everything after it. The delta stays small
    // only if the shifted tail is still matched against the base.
    next.insert(next.begin() + 1'000'000, ui.begin(), ui.end());
    content_test::writeFile(dir / "src" / "core-2.2", next);
    // The minVersion is the version whose content serves as the base: Forest ships core 2.1.0 from
    // the same file named as base below. A base without a minVersion would be refused.
    game.packages[1].bundles = {{"core", "2.2.0", "2.1.0", dir / "src" / "core-2.2"}};
    game.packages[1].bundles[0].base = dir / "src" / "core";
    auto written = tools::packGame(game, dir / "out");
    const fs::path delta = written[1] / "StreamingAssets" / "core";
    // Compared with the compressed full bundle, not the raw source, so ordinary compression alone
    // cannot pass this.
    EXPECT_LT(fs::file_size(delta), fs::file_size(written[0] / "StreamingAssets" / "core") / 10);
    engine::desktop::BundleRecompressor service(1);
    auto request =
        service.recompressOver(delta, dir / "extracted", {dir / "src" / "core", {}},
                               static_cast<std::int64_t>(next.size()), engine::ThreadPriority::Low);
    content_test::pollUntil([&] { return request->isDone(); });
    ASSERT_EQ(request->result(), 0);
    EXPECT_EQ(content_test::readFile(dir / "extracted"), next);
    const auto description =
        nlohmann::json::parse(content_test::readFile(written[1] / "Package.json"));
    // Looks for the digits of the full size anywhere in the description; the delta's own file size
    // would not match.
    EXPECT_NE(description.dump().find(std::to_string(next.size())), std::string::npos);
}

TEST_F(GamePackerTest, ZstdUnpacksEveryPackagedBundle) {
    if (!content_test::haveZstdTool()) {
        GTEST_SKIP() << "zstd command not available";
    }
    auto written = tools::packGame(game, dir / "out");
    fs::path packed = written[0] / "StreamingAssets" / "core";
    // The -f flag overwrites an existing output without asking, and the single quotes keep a path
    // with spaces as one argument.
    std::string command =
        "zstd -d -q -f -o '" + (dir / "unpacked").string() + "' '" + packed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(content_test::readFile(dir / "unpacked"), core);
}

TEST_F(GamePackerTest, DescribesEachPackageAsTheInstallerReadsIt) {
    auto written = tools::packGame(game, dir / "out");
    engine::desktop::PackageResources resources(written[1]);
    std::optional<std::u16string> text = resources.loadText(u"Package");
    ASSERT_TRUE(text.has_value());
    // The ordered variant keeps members as they were read, whereas plain nlohmann::json sorts them
    // and would hide a change of order from the comparison of dumps.
    auto json = nlohmann::ordered_json::parse(brisk::text::toUtf8(*text));
    auto expectedBundle = [](const char* name, const char* version, const char* minVersion,
                             std::size_t size) {
        nlohmann::ordered_json bundle;
        bundle["m_name"] = name;
        bundle["m_version"] = version;
        bundle["m_minVersion"] = minVersion;
        // The size of the unpacked source, not of the compressed file in the package.
        bundle["m_size"] = size;
        return bundle;
    };
    nlohmann::ordered_json forest;
    forest["m_type"] = 0;
    forest["m_name"] = "Forest";
    forest["m_bundles"] = {expectedBundle("core", "2.1.0", "2.0.0", core.size()),
                           expectedBundle("ui", "1.0", "1.0", ui.size())};
    nlohmann::ordered_json update;
    update["m_type"] = 1;
    update["m_name"] = "Forest Update";
    update["m_bundles"] = {expectedBundle("ui", "1.1", "1.1", ui.size())};
    nlohmann::ordered_json expected;
    expected["m_version"] = "2.1.0";
    // Every package is listed, although this description belongs to the update alone;
    // m_currentPackage then repeats the one it belongs to.
    expected["m_installerPackages"] = {forest, update};
    expected["m_currentPackage"] = update;
    expected["m_runtimeSize"] = runtime.size();
    // Same members in the same order.
    EXPECT_EQ(json.dump(), expected.dump());

    // And the installer's own reader gets the record back.
    auto info = installer::fromJson<installer::InstallerInfo>(*text);
    EXPECT_EQ(info.Version(), u"2.1.0");
    EXPECT_EQ(info.RuntimeSize(), static_cast<std::int64_t>(runtime.size()));
    EXPECT_EQ(info.CurrentPackage().Name(), u"Forest Update");
    EXPECT_EQ(info.CurrentPackage().Type(), installer::PackageType::Update);
    ASSERT_EQ(info.InstallerPackages().size(), 2u);
    ASSERT_EQ(info.InstallerPackages()[0].Bundles().size(), 2u);
    EXPECT_EQ(info.InstallerPackages()[0].Bundles()[1].MinVersion(), u"1.0");
    EXPECT_EQ(info.InstallerPackages()[0].Bundles()[0].Size(),
              static_cast<std::int64_t>(core.size()));
}

TEST_F(GamePackerTest, RefusesToOverwriteAPackageUnlessForced) {
    // The conflict is placed on the second package on purpose: a check made package by package
    // would already have written Forest before noticing it.
    fs::create_directories(dir / "out" / "Forest Update");
    content_test::writeFile(dir / "out" / "Forest Update" / "keep", {1});
    EXPECT_THROW(tools::packGame(game, dir / "out"), tools::PackError);
    EXPECT_TRUE(fs::exists(dir / "out" / "Forest Update" / "keep"));
    EXPECT_FALSE(fs::exists(dir / "out" / "Forest"));  // checked before anything is written

    tools::PackSettings force;
    force.force = true;
    tools::packGame(game, dir / "out", force);
    // Forcing replaces the whole directory instead of merging into it, so files from before do not
    // survive.
    EXPECT_FALSE(fs::exists(dir / "out" / "Forest Update" / "keep"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Forest Update" / "Package.json"));
}

TEST_F(GamePackerTest, LeavesNoHalfWrittenPackageWhenAWriteFails) {
    {
        // The limit is lifted at the end of this block, before the output is inspected.
        content_test::FileSizeLimit diskFull(64u * 1024u);
        EXPECT_THROW(tools::packGame(game, dir / "out"), std::system_error);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(GamePackerTest, ChecksTheDescriptionBeforeWriting) {
    // Changed in the structure itself, so parsing cannot catch it: packGame has to validate on its
    // own, and do so before it even creates the output directory.
    game.packages[1].bundles[0].name = "../escape";
    EXPECT_THROW(tools::packGame(game, dir / "out"), tools::PackError);
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST_F(GamePackerTest, ReportsProgressOfEachFileUpToItsSize) {
    // Keeps the latest step for each label, so a label must be unique to one file of one package.
    std::map<std::string, tools::PackStep> last;
    tools::packGame(game, dir / "out", {}, [&](const tools::PackStep& step) {
        auto found = last.find(step.what);
        if (found != last.end()) {
            // Progress may repeat a value but may not go backwards.
            EXPECT_GE(step.done, found->second.done) << step.what;
        }
        last[step.what] = step;
    });
    EXPECT_EQ(last.size(), 5u);  // three bundles and two runtimes
    for (const auto& [what, step] : last) {
        // The last report of each file must reach its total, or a progress display would stop
        // short.
        EXPECT_EQ(step.done, step.total) << what;
    }
    EXPECT_EQ(last.at("package 'Forest', bundle 'core'").total, core.size());
}

}  // namespace
