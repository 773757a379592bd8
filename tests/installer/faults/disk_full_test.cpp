// A full disk while bundles and the runtime are extracted and while the record is saved. The
// scenario runs in a child process under a file-size limit; the device is checked afterwards:
// the previous record byte for byte, no half-moved bundle, no temporary directory or file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "fault_fixture.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

class DiskFullTest : public FaultTest {
protected:
    // Loads the package and presses Install in a child limited to `limit` bytes per file; gives
    // the screen's message and state at the end.
    ChildResult installWithLimit(const fs::path& package, rlim_t limit) {
        return runWithFileSizeLimit(limit, [&] {
            auto run = install(package);
            std::string recordFailures;
            for (const auto& line : run->logRecords()) {
                if (line.find("cannot write " + (files() / "Version.json").string()) !=
                    std::string::npos) {
                    recordFailures += line + "\n";
                }
            }
            return std::vector<std::string>{run->message(), run->state(), recordFailures};
        });
    }

    // Bundles small enough to extract under the limit, named so that the record of all of them
    // is larger than it.
    std::vector<tools::BundleSource> manySmallBundles(const std::string& version) {
        std::vector<tools::BundleSource> bundles;
        for (int index = 0; index < 40; ++index) {
            const std::string name = "a-bundle-with-a-rather-long-name-" + std::to_string(index);
            source(name + ".raw", 900 + static_cast<std::size_t>(index));
            bundles.push_back(bundle(name, version, name + ".raw"));
        }
        return bundles;
    }

    // Game 1.0 "Old": a small runtime and core, installed. Gives the record it left.
    std::string installSmallBaseline() {
        source("runtime-1.0.apk", 700);
        source("core-1.0.raw", 800);
        const tools::GameDescription old{
            "1.0",
            root() / "sources" / "runtime-1.0.apk",
            {{"Old", tools::PackageKind::Installer, {bundle("core", "1.0", "core-1.0.raw")}}}};
        EXPECT_EQ(install(pack(old, "old") / "Old")->message(), completedText());
        return readFile(files() / "Version.json");
    }

    // Every file in Assets holds a source whole: the previous bytes or the new ones.
    void expectWholeBundles(const std::vector<std::string>& allowed) {
        for (const auto& [path, content] : tree(files() / "Assets")) {
            bool whole = false;
            for (const auto& candidate : allowed) {
                whole = whole || content == candidate;
            }
            EXPECT_TRUE(whole) << path << " is not a whole bundle";
        }
    }

    // The run ended on the screen with the failed save of the record, and the previous record
    // stays.
    void expectTheSaveFailed(const ChildResult& result, const std::string& previousRecord) {
        ASSERT_EQ(result.exitCode, 0) << result.failure;
        ASSERT_EQ(result.lines.size(), 3u);
        EXPECT_EQ(result.lines[0],
                  "Error:\nUnhandled exception: The installation record could not be saved: "
                  "cannot write " +
                      (files() / "Version.json").string() + ": File too large");
        EXPECT_EQ(result.lines[1], "Information");
        EXPECT_EQ(readFile(files() / "Version.json"), previousRecord);
    }

    void expectNoTemporaryFiles() {
        EXPECT_FALSE(fs::exists(files() / "Install"));
        for (const auto& entry : fs::directory_iterator(files())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
        }
    }
};

struct ExtractionLimitCase {
    const char* name;
    rlim_t limit;
    const char* message;
    bool recordFails = false;
};

class DiskFullDuringExtractionTest : public DiskFullTest,
                                     public ::testing::WithParamInterface<ExtractionLimitCase> {};

TEST_P(DiskFullDuringExtractionTest, KeepsTheInstalledGame) {
    const auto update = installBaselineAndPackUpdate(200'000, 3'000'000, 500'000);
    const Tree before = filesTree();

    const auto result = installWithLimit(update, GetParam().limit);
    ASSERT_EQ(result.exitCode, 0) << result.failure;
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0], GetParam().message);
    EXPECT_EQ(result.lines[1], "Information");
    EXPECT_EQ(!result.lines[2].empty(), GetParam().recordFails) << result.lines[2];
    expectDeviceUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFullDuringExtractionTest,
    ::testing::Values(
        ExtractionLimitCase{"OnlyTheLargestBundle", 1'000'000,
                            "Errors:\n* Extracting bundle 'core' failed: Failed to write to the "
                            "file system\n"},
        ExtractionLimitCase{"EveryOperation", 100'000,
                            "Errors:\n"
                            "* Extracting runtime failed: Unhandled exception: File too large\n"
                            "* Extracting bundle 'core' failed: Failed to write to the file "
                            "system\n"
                            "* Extracting bundle 'music' failed: Failed to write to the file "
                            "system\n"},
        // The record after the failure cannot be written either: that save is only logged, and
        // the previous record stays.
        ExtractionLimitCase{"EvenTheRecord", 100,
                            "Errors:\n"
                            "* Extracting runtime failed: Unhandled exception: File too large\n"
                            "* Extracting bundle 'core' failed: Failed to write to the file "
                            "system\n"
                            "* Extracting bundle 'music' failed: Failed to write to the file "
                            "system\n",
                            true}),
    [](const auto& param) { return std::string(param.param.name); });

// Other packages are still needed, so the record must be saved for the next package to go on;
// that save is what fails. What was moved stays, whole, and a later run completes the package.
TEST_F(DiskFullTest, AFailedSaveWhilePackagesRemainKeepsThePreviousRecord) {
    const std::string previous = installSmallBaseline();
    const std::string previousCore = readFile(files() / "Assets" / "core");
    const std::string runtime = source("runtime-1.1.apk", 701);
    const std::string core = source("core-1.1.raw", 801);
    source("extra.raw", 500);
    auto bundles = manySmallBundles("1.1");
    bundles.insert(bundles.begin(), bundle("core", "1.1", "core-1.1.raw"));
    const tools::GameDescription game{
        "1.1",
        root() / "sources" / "runtime-1.1.apk",
        {{"Part 1", tools::PackageKind::Installer, bundles},
         {"Part 2", tools::PackageKind::Installer, {bundle("extra", "1.1", "extra.raw")}}}};
    const auto packages = pack(game, "packages");

    const auto result = installWithLimit(packages / "Part 1", 2048);
    expectTheSaveFailed(result, previous);
    expectNoTemporaryFiles();
    std::vector<std::string> whole{previousCore, core};
    for (const auto& [name, content] : m_sources) {
        whole.push_back(content);
    }
    expectWholeBundles(whole);
    EXPECT_EQ(readFile(files() / "Game.apk"), runtime) << "moved before the save";

    const auto again = install(packages / "Part 1");
    EXPECT_EQ(again->message(),
              "Package installed successfully. To continue please download and run the following "
              "game installer packages:\n * Part 2\n");
    EXPECT_EQ(readFile(files() / "Assets" / "core"), core);
    EXPECT_NE(readFile(files() / "Version.json").find("\"m_installing\":true"), std::string::npos);
    expectNoTemporaryFiles();
}

// The game is complete, but its record cannot be saved: the run reports the error instead of
// success, and hands nothing to the system installer.
TEST_F(DiskFullTest, AFailedSaveOfACompleteGameIsReportedNotHandedOver) {
    const std::string previous = installSmallBaseline();
    const std::string previousLog = readFile(installLog());
    source("runtime-1.1.apk", 701);
    auto bundles = manySmallBundles("1.1");
    const tools::GameDescription game{"1.1",
                                      root() / "sources" / "runtime-1.1.apk",
                                      {{"Full", tools::PackageKind::Installer, bundles}}};
    const auto package = pack(game, "packages") / "Full";

    const auto result = installWithLimit(package, 2048);
    expectTheSaveFailed(result, previous);
    EXPECT_EQ(readFile(installLog()), previousLog) << "nothing handed over";
    expectNoTemporaryFiles();

    // With room again, the next start installs it all and records it.
    EXPECT_EQ(install(package)->message(), completedText());
    EXPECT_NE(readFile(files() / "Version.json").find("a-bundle-with-a-rather-long-name-39"),
              std::string::npos);
}

}  // namespace
}  // namespace installer::testing
