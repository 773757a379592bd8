// The start-up routine: the order of its steps, the continuation of an unfinished installation,
// and its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "installer/installer.h"
#include "installer/installer_state.h"

namespace installer::testing {
namespace {

using StartupTest = DriverTest;

TEST_F(StartupTest, StepsInOrderWithinTheFirstFrame) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    startLoad();
    EXPECT_EQ(m_gui->running(), 0u);
    std::vector<std::string> members;
    for (const auto& write : m_gui->writes()) {
        members.push_back(write.member);
        EXPECT_EQ(write.frame, 0u);
    }
    EXPECT_EQ(members,
              (std::vector<std::string>{"State", "SetButtonState", "Title", "State", "Message"}));
    EXPECT_EQ(m_gui->valuesOf("State"),
              (std::vector<std::u16string>{u"Information", u"ReadyToInstall"}));
}

// A run cut off by a power loss may leave a complete copy of a bundle in Install, and a write cut
// off twice its temporary record or manifest; a game with nothing left to install would keep them
// for ever. The start-up clears them under the lock, on the file worker, and nothing else.
TEST_F(StartupTest, WhatEarlierRunsLeftIsClearedEvenWithNothingToInstall) {
    setInstalled("1.0", {{"core", "1.0"}});
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    writeFile(installPath() / "Assets" / "core", "a complete copy");
    writeFile(gamePath() / ("Version.json.tmp." + std::to_string(::getpid()) + ".3"), "{");
    writeFile(gamePath() / "Version.json.tmp.999999999.0", "");
    writeFile(gamePath() / ("Frames.manifest.tmp." + std::to_string(::getpid()) + ".4"), "GIFM");
    writeFile(gamePath() / "Frames.manifest.tmp.999999999.1", "");
    m_writer->holdTasks(true);
    startLoad();
    EXPECT_TRUE(std::filesystem::exists(installPath())) << "not on the main thread";
    m_writer->releaseTasks();
    settle();
    EXPECT_TRUE(InstallerState::ExtractBundles().empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(gamePath())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Assets", "Game.apk", "Version.json"}));
    EXPECT_EQ(readFile(assetsPath() / "core"), "old core");
}

TEST_F(StartupTest, AnUnfinishedInstallationContinuesWithoutAPressOfInstall) {
    // Part 1 left the record installing; this is Part 2, which carries what is still missing.
    setInstalled("1.0", {{"core", "1.0"}}, true);
    setPackage("1.0", 3000, {"Part 2", 0, {{"extra", "1.0", "1.0", 500}}},
               {{"Part 1", 0, {{"core", "1.0", "1.0", 2000}}}});
    m_writer->setCompleteAtOnce(true);
    startLoad();
    EXPECT_EQ(m_gui->valuesOf("State"),
              (std::vector<std::u16string>{u"Information", u"ReadyToInstall", u"Installing"}));
    ASSERT_EQ(m_recompressor->calls().size(), 1u) << "the run started within Load's step";
    EXPECT_EQ(m_recompressor->calls()[0].source, streamingPath() / "extra");
    m_recompressor->finish("extra", 0);
    settle();
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
              R"({"m_version":"1.0","m_name":"extra"}],"m_installing":false})");
    EXPECT_EQ(m_bridge->installRequests().size(), 1u);
}

TEST_F(StartupTest, NoContinuationForAnUpdateOrWithNothingToExtract) {
    struct Case {
        const char* what;
        PackageSpec current;
        std::vector<PackageSpec> others;
    };
    const std::vector<Case> cases = {
        {"update package", {"Update", 1, {{"extra", "1.0", "1.0", 500}}}, {}},
        {"nothing to extract",
         {"Part 1", 0, {{"core", "1.0", "1.0", 2000}}},
         {{"Part 2", 0, {{"extra", "1.0", "1.0", 500}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_gui = std::make_unique<ScriptedGui>();
        setInstalled("1.0", {{"core", "1.0"}}, true);
        setPackage("1.0", 3000, c.current, c.others);
        startLoad();
        EXPECT_EQ(m_gui->running(), 0u);
        for (const auto& state : m_gui->valuesOf("State")) {
            EXPECT_NE(state, u"Installing");
        }
        EXPECT_TRUE(m_recompressor->calls().empty());
    }
}

TEST_F(StartupTest, EachLoadStartsFromTheDocumentsAgain) {
    setPackage("1.0", 3000, {"First", 0, {}});
    startLoad();
    EXPECT_EQ(m_gui->Title(), u"First");
    setInstalled("1.0", {});
    setPackage("1.0", 3000, {"Second", 0, {}});
    startLoad();
    EXPECT_EQ(m_gui->Title(), u"Second");
    EXPECT_EQ(m_bridge->requestCount(), 2) << "each Load asks again";
    EXPECT_EQ(InstallerState::RequiredSpace(), 0);
}

TEST_F(StartupTest, AnErrorWhileLoadingIsShownAndLeavesTheTitle) {
    // The record lists a bundle, and Assets is a file: reading the bundle directory fails.
    writeFile(recordPath(), recordJson("1.0", {{"core", "1.0"}}, false));
    writeFile(assetsPath(), "not a directory");
    setPackage("1.0", 3000, {"Main", 0, {}});
    startLoad();
    const auto message = utf8(m_gui->Message());
    EXPECT_EQ(message.rfind("Error:\n", 0), 0u) << message;
    EXPECT_GT(message.size(), 7u);
    EXPECT_TRUE(m_gui->writesOf("Title").empty());
    EXPECT_EQ(m_gui->valuesOf("State"), std::vector<std::u16string>{u"Information"});
    EXPECT_FALSE(logRecords().empty());
}

TEST_F(StartupTest, AnUnplainRecordedNameIsNotInstalled) {
    // "../Game.apk" would name the installed runtime from inside Assets.
    writeFile(gamePath() / "Game.apk", "runtime");
    writeFile(recordPath(), recordJson("1.0", {{"core", "1.0"}, {"../Game.apk", "1.0"}}, false));
    writeFile(assetsPath() / "core", "core");
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    startLoad();
    EXPECT_EQ(InstallerState::GetVersion(u"../Game.apk"), u"");
    InstallerState::Save();
    EXPECT_EQ(readFile(recordPath()),
              R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"}],)"
              R"("m_installing":false})");
}

}  // namespace
}  // namespace installer::testing
