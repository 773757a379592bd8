// The install run, stepped frame by frame: the progress figures, the error report, the moves into
// place, the saves, the hand-off of the runtime, and every failure row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver_fixture.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "test_access.h"

namespace installer::testing {
namespace {

// Drives Installer::Install against scripted doubles for the GUI, the writer, the recompressor,
// the resources and the bridge, and checks what the run leaves on screen, on disk and in the
// record. A typical test describes the package and what is installed, loads until the screen is
// ready, since Install does nothing in another state, and then installs. The doubles decide when a
// write, a background task or a recompression ends, so a test can halt the run between two steps
// and look at the half-way state. Stepping the GUI then lets the run go on.
const std::u16string kCompleted =
    u"Assets successfully extracted.\nInstaller packages can now be removed to save space.\n"
    u"Press 'Install' to continue.";

// What follows this beginning is the cause of the failure, which the tests leave open.
const std::string kRecordNotSaved =
    "Error:\nUnhandled exception: The installation record could not be saved: ";

class InstallRunTest : public DriverTest {
protected:
    // Loads (permission answered at once) and expects the screen to be ready.
    void loadReady() {
        startLoad();
        settle();
        ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << utf8(m_gui->Message());
        // The writes made while loading are dropped, so that valuesOf and writes give only what
        // the run itself shows.
        m_gui->writesClear();
    }
    void install() { Installer::Install(*m_gui); }
    // A package of core and music whose extractions end at once, loaded and ready.
    void loadTwoBundlesReady() {
        // The tests that call this record version 1.0 as installed beforehand, so the runtime is
        // not extracted and only the two bundles are left. Their requests are done at once, so
        // with held tasks the run stops only at its background tasks.
        setPackage("1.0", 0,
                   {"Main", 0, {{"core", "1.0", "1.0", 2000}, {"music", "1.0", "1.0", 2000}}});
        m_recompressor->finishAtOnce("core", 0);
        m_recompressor->finishAtOnce("music", 0);
        loadReady();
    }
    // With the writer's tasks held: lets the free-space query and the temporary directory pass.
    void passTheStepsBeforeExtraction() {
        // One round for each of the two tasks: the frames let the run start the task, which is
        // then held, and the release lets it finish.
        for (int step = 0; step < 2; ++step) {
            frames();
            m_writer->releaseTasks();
        }
    }
    std::string record() const { return readFile(recordPath()); }
    // Two frames: whatever order the scheduler resumes the run and the operations in, the run
    // has seen what the operations reported by then.
    void frames() { m_gui->steps(2); }
    // The progress texts, a text repeated in consecutive frames counted once.
    std::vector<std::string> distinctTexts() const {
        // Drops a text only when it equals the one before it, so a text that came back later would
        // still show.
        std::vector<std::string> texts;
        for (const auto& text : installTexts()) {
            if (texts.empty() || texts.back() != text) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    // The device and inode of a directory, which a rename keeps.
    static std::pair<dev_t, ino_t> identity(const std::filesystem::path& path) {
        struct stat info {};
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value; on failure the cleared struct gives 0 and 0. Both numbers are needed, as an
        // inode is unique only within its device.
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return {info.st_dev, info.st_ino};
    }
    std::vector<std::string> installTexts() const {
        std::vector<std::string> texts;
        for (const auto& text : m_gui->valuesOf("InstallText")) {
            texts.push_back(utf8(text));
        }
        return texts;
    }
};

// Runtime, core and music weigh 3000, 2000 and 4000 bytes. 9000 / 1024 gives the total of 8.79KB,
// 3000 / 1024 the 2.93KB after the runtime and 5000 / 1024 the 4.88KB after core. The last text
// has no byte figures.
TEST_F(InstallRunTest, ACompleteGameIsMovedIntoPlaceSavedAndHandedToTheSystem) {
    setPackage("1.0", 3000,
               {"Main", 0, {{"core", "1.0", "1.0", 2000}, {"music", "1.0", "1.0", 4000}}});
    m_resources->setRuntime(ScriptedResources::Runtime::Loaded, {1, 2, 3});
    loadReady();
    std::string recordAtInstall;
    bool temporaryAtInstall = false;
    // Looks at the disk in the middle of the hand-off. The final state alone could not show that
    // the record was saved before the request and that the temporary directory was still there.
    m_bridge->onInstall = [&](const std::string&) {
        recordAtInstall = record();
        temporaryAtInstall = std::filesystem::exists(installPath());
    };

    install();
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Installing);
    EXPECT_TRUE(std::filesystem::is_directory(installPath() / "Assets"));
    EXPECT_TRUE(InstallerState::Installing()) << "set in memory";
    EXPECT_FALSE(std::filesystem::exists(recordPath())) << "not saved while running";
    EXPECT_EQ(installTexts(), std::vector<std::string>{"Done: 0/3\n0.00B/8.79KB"});

    m_writer->completeWrites();
    frames();
    m_recompressor->finish("core", 0);
    frames();
    m_recompressor->finish("music", 0);
    settle();

    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(distinctTexts(),
              (std::vector<std::string>{"Done: 0/3\n0.00B/8.79KB", "Done: 1/3\n2.93KB/8.79KB",
                                        "Done: 2/3\n4.88KB/8.79KB", "Done: 3/3"}));
    EXPECT_EQ(readFile(gamePath() / "Game.apk"), std::string("\x01\x02\x03"));
    EXPECT_EQ(readFile(assetsPath() / "core"), "bundle core");
    EXPECT_EQ(readFile(assetsPath() / "music"), "bundle music");
    EXPECT_FALSE(std::filesystem::exists(installPath()));

    // Both saves write the same version and bundles and differ in m_installing alone: true while
    // the request is being made, false once it has returned.
    const std::string installed =
        R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
        R"({"m_version":"1.0","m_name":"music"}],"m_installing":)";
    EXPECT_EQ(recordAtInstall, installed + "true}") << "saved before the request";
    EXPECT_TRUE(temporaryAtInstall);
    EXPECT_EQ(record(), installed + "false}") << "and again after it";
    EXPECT_EQ(m_bridge->installRequests(),
              std::vector<std::string>{(gamePath() / "Game.apk").string()});

    EXPECT_EQ(m_gui->Message(), kCompleted);
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(m_gui->Progress(), 1.0f);
    EXPECT_FALSE(InstallerState::Installing());
}

// A stale temporary directory is removed and the free space asked for, then the temporary
// directory is made, each on a background thread; no extraction starts before both have
// finished.
TEST_F(InstallRunTest, TemporaryDirIsMadeInTheBackgroundFirst) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    writeFile(installPath() / "leftover", "x");
    // Held before Install starts, so that each task waits for releaseTasks and the state between
    // two tasks can be checked.
    m_writer->holdTasks(true);
    install();
    frames();
    EXPECT_TRUE(std::filesystem::exists(installPath() / "leftover"));
    m_writer->releaseTasks();
    frames();
    // The first task has run and the second, which makes the directory, is held: nothing is there
    // yet and nothing was asked of the recompressor.
    EXPECT_FALSE(std::filesystem::exists(installPath())) << "removed before the space is measured";
    EXPECT_TRUE(m_recompressor->calls().empty());
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Installing);
    m_writer->releaseTasks();
    frames();
    EXPECT_TRUE(std::filesystem::is_directory(installPath() / "Assets"));
    EXPECT_EQ(m_recompressor->calls().size(), 1u);
}

// The moves into place with the sync of their directories (one task for all files), and the
// record's save run on a background thread; the run goes on to the next step only once each has
// finished, and no frame waits.
TEST_F(InstallRunTest, EachSaveRunsInTheBackgroundAndTheRunWaitsForIt) {
    setInstalled("1.0", {});
    loadTwoBundlesReady();
    m_writer->holdTasks(true);
    install();
    // Each round checks the run while one task is held and then lets that task go. The record must
    // not name core in any of the four rounds, because the first save is the last of these tasks
    // and is released only after the checks.
    for (const char* step : {"the free-space query", "the temporary directory",
                             "the moves with their directories' sync", "the first save"}) {
        frames();
        EXPECT_EQ(m_gui->running(), 1u) << step;
        EXPECT_EQ(record().find("core"), std::string::npos) << step;
        EXPECT_TRUE(m_bridge->installRequests().empty()) << step;
        EXPECT_EQ(m_gui->State(), InstallerGUIState::Installing) << step;
        m_writer->releaseTasks();
    }
    frames();
    EXPECT_EQ(m_bridge->installRequests().size(), 1u) << "handed over after the first save";
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
    // The screen is ready already, but the disk still says true: if the process ended here, the
    // record would name the bundles and an installation under way.
    EXPECT_NE(record().find("\"m_installing\":true"), std::string::npos);
    EXPECT_EQ(m_gui->running(), 1u) << "waiting for the second save";

    m_writer->releaseTasks();
    frames();
    EXPECT_NE(record().find("\"m_installing\":false"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(installPath())) << "removed last";
    EXPECT_EQ(m_gui->running(), 1u) << "waiting for the temporary directory's removal";

    m_writer->releaseTasks();
    frames();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_FALSE(std::filesystem::exists(installPath()));
}

// Bundles bound for an empty Assets (a fresh install) arrive in one rename of the directory they
// were extracted into, which then is Assets; into an Assets that holds files, each bundle is
// renamed on its own and Assets stays the directory it was.
TEST_F(InstallRunTest, BundlesForAnEmptyAssetsArriveInOneRenameOfTheirDirectory) {
    const struct {
        const char* name;
        bool installedBefore;
        bool directoryMoved;
    } cases[] = {{"fresh install", false, true}, {"over an installed bundle", true, false}};
    for (const auto& c : cases) {
        // Each row needs a fresh device. The first TearDown undoes the set-up done by the
        // framework, and the SetUp of the last row is undone by the framework's own TearDown.
        TearDown();
        SetUp();
        setInstalled("1.0", c.installedBefore ? std::vector<InstalledSpec>{{"maps", "1.0"}}
                                              : std::vector<InstalledSpec>{});
        if (c.installedBefore) {
            writeFile(assetsPath() / "maps", "old maps");
        }
        loadTwoBundlesReady();
        m_writer->holdTasks(true);
        install();
        passTheStepsBeforeExtraction();
        frames();
        // Taken while the moves are held: the bundles are extracted and Assets is still the old
        // directory. After the moves the paths would already name the result.
        const auto extractedInto = identity(installPath() / "Assets");
        const auto assetsBefore = identity(assetsPath());
        // Holding is switched off before the release, so the tasks that follow are not held either
        // and settle can reach the end of the run.
        m_writer->holdTasks(false);
        m_writer->releaseTasks();
        settle();

        ASSERT_EQ(m_gui->Message(), kCompleted) << c.name;
        EXPECT_EQ(identity(assetsPath()), c.directoryMoved ? extractedInto : assetsBefore)
            << c.name;
        EXPECT_EQ(readFile(assetsPath() / "core"), "bundle core") << c.name;
        EXPECT_EQ(readFile(assetsPath() / "music"), "bundle music") << c.name;
        EXPECT_EQ(std::filesystem::exists(assetsPath() / "maps"), c.installedBefore) << c.name;
        EXPECT_NE(record().find("core"), std::string::npos) << c.name;
    }
}

// The lock holds the game directory, the run goes by its path. Renamed mid-run, with a new one
// made in its place (where a second installer may now work), the path names a directory this run
// does not own: nothing more is moved, saved or removed there, nor in the renamed one.
TEST_F(InstallRunTest, AGameDirectoryReplacedMidRunIsNeverWrittenAgain) {
    setInstalled("1.0", {{"core", "1.0"}});
    setPackage("1.0", 0, {"Main", 0, {{"core", "1.1", "1.0", 2000}}});
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    const std::string record = readFile(recordPath());
    m_writer->holdTasks(true);
    install();
    passTheStepsBeforeExtraction();
    frames();
    // The swap has to come between the extraction and the moves. This makes sure that the bundle
    // is waiting to be moved and that nothing stopped the run earlier.
    ASSERT_TRUE(std::filesystem::exists(installPath() / "Assets" / "core")) << "extracted";
    const auto moved = root() / "device" / "moved";
    std::filesystem::rename(gamePath(), moved);
    std::filesystem::create_directory(gamePath());
    m_writer->holdTasks(false);
    m_writer->releaseTasks();
    settle();

    EXPECT_EQ(utf8(m_gui->Message()),
              "Error:\nUnhandled exception: The game directory was moved or replaced while the "
              "installer was running. Start this installer again.");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_TRUE(std::filesystem::is_empty(gamePath())) << "nothing in the new directory";
    EXPECT_EQ(readFile(moved / "Version.json"), record);
    // The new version 1.1 must not turn up in the old directory either, although the run began
    // there and had the bundle ready in it.
    EXPECT_EQ(readFile(moved / "Assets" / "core"), "old core");
}

TEST_F(InstallRunTest, ProgressCountsPackagesAndTheWholeGame) {
    // Runtime and two bundles here, one more package needed: total 4. A full installer shows the
    // whole game: what was installed before counts, the byte total is the game's.
    setInstalled("0.9", {{"base", "1.0"}});
    setPackage("1.0", 1024,
               {"Part 1",
                0,
                {{"base", "1.0", "1.0", 1024},
                 {"core", "1.0", "1.0", 2048},
                 {"music", "1.0", "1.0", 1024}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 4096}}}});
    m_resources->setRuntime(ScriptedResources::Runtime::Pending);
    loadReady();
    install();
    // The game's 9216 bytes are 1024 for the runtime and 1024, 2048, 1024 and 4096 for the four
    // bundles. base is installed in the right version, so its 1024 count as done from the start;
    // the four to do are the runtime, core, music and Part 2.
    EXPECT_EQ(installTexts(), std::vector<std::string>{"Done: 0/4\n1.00KB/9.00KB"});
    EXPECT_FLOAT_EQ(m_gui->Progress(), 1024.0f / 9216.0f);

    // Half of core is 1024 bytes, which with the 1024 of base gives 2.00KB.
    m_recompressor->progress("core", 0.5f);
    frames();
    EXPECT_EQ(installTexts().back(), "Done: 0/4\n2.00KB/9.00KB");
    EXPECT_FLOAT_EQ(m_gui->Progress(), 2048.0f / 9216.0f);

    m_writer->setCompleteAtOnce(true);
    m_resources->finishRuntime();
    frames();
    EXPECT_EQ(installTexts().back(), "Done: 1/4\n3.00KB/9.00KB");
    m_recompressor->finish("core", 0);
    frames();
    EXPECT_EQ(installTexts().back(), "Done: 2/4\n4.00KB/9.00KB");
    m_recompressor->finish("music", 0);
    settle();
    EXPECT_EQ(m_gui->running(), 0u);
    // Part 2 remains to be installed, so the text may not claim 4/4 at any time, nor drop its byte
    // figures as the last text of a complete game does.
    for (const auto& text : installTexts()) {
        EXPECT_NE(text.find("/4\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Done: 4/4"), std::string::npos) << text;
    }
    EXPECT_EQ(installTexts().back(), "Done: 2/4\n4.00KB/9.00KB") << "not rewritten at the end";
}

TEST_F(InstallRunTest, SmallPiecesWeighTheirBytesOnBothSidesOfTheFraction) {
    // Two pieces of 10 bytes, each counting 1000 work units: a full installer shows the game's
    // bytes, so its operations count in bytes too.
    setPackage("1.0", 10, {"Main", 0, {{"core", "1.0", "1.0", 10}}});
    m_resources->setRuntime(ScriptedResources::Runtime::Pending);
    loadReady();
    install();
    m_recompressor->progress("core", 0.5f);
    frames();
    // 5 of 20 bytes are shown, while the operations' work units stand at 500 of 2000. The two must
    // not be mixed: 500 units against 20 bytes would fill the bar at once.
    EXPECT_EQ(installTexts().back(), "Done: 0/2\n5.00B/20.00B");
    EXPECT_FLOAT_EQ(m_gui->Progress(), 0.25f);
    m_recompressor->finish("core", 0);
    frames();
    EXPECT_EQ(installTexts().back(), "Done: 1/2\n10.00B/20.00B");
    EXPECT_FLOAT_EQ(m_gui->Progress(), 0.5f);
}

TEST_F(InstallRunTest, WithoutBytesTheProgressTextHasNoByteFigures) {
    setInstalled("1.0", {});
    setPackage("1.0", 0, {"Main", 0, {{"core", "1.0", "1.0", 0}}});
    loadReady();
    install();
    // The bundle still weighs 1000 work units, but the game's size in bytes is 0. The second line
    // of the text depends on the bytes and is left out.
    EXPECT_EQ(installTexts(), std::vector<std::string>{"Done: 0/1"});
}

TEST_F(InstallRunTest, AnUpdatePackageShowsOnlyItsOwnOperations) {
    // The 9000 bytes of music and the rest of the full package stay out of the figures. 2048 +
    // 1000 = 3048 units give 2.98KB; the bundle's declared 500 does not show.
    setInstalled("1.0", {{"core", "1.0"}, {"music", "1.0"}});
    setPackage("1.1", 2048, {"Update", 1, {{"core", "1.1", "1.0", 500}}},
               {{"Full", 0, {{"core", "1.0", "1.0", 500}, {"music", "1.0", "1.0", 9000}}}});
    m_resources->setRuntime(ScriptedResources::Runtime::Pending);
    loadReady();
    install();
    // 2048 for the runtime and at least 1000 for the bundle.
    EXPECT_EQ(installTexts(), std::vector<std::string>{"Done: 0/2\n0.00B/2.98KB"});
    EXPECT_EQ(m_gui->Progress(), 0.0f);
}

TEST_F(InstallRunTest, NothingToExtractStillCompletesAndHandsTheRuntimeOver) {
    // Version and bundle are both installed, so there are no operations. The run still goes
    // through to its end and hands over the path of Game.apk in the game directory without loading
    // a runtime.
    setInstalled("1.0", {{"core", "1.0"}});
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    install();
    EXPECT_EQ(m_gui->running(), 0u) << "all in the first step";
    EXPECT_EQ(installTexts(), std::vector<std::string>{"Done: 0/0"});
    EXPECT_EQ(m_gui->Message(), kCompleted);
    EXPECT_EQ(m_bridge->installRequests(),
              std::vector<std::string>{(gamePath() / "Game.apk").string()});
    EXPECT_TRUE(m_recompressor->calls().empty());
    EXPECT_EQ(m_resources->runtimeLoads(), 0);
}

TEST_F(InstallRunTest, WhenPackagesRemainTheRecordSaysInstallingAndNamesThem) {
    // Part 2 and Part 3 carry bundles that this package lacks, so the game is not complete after
    // core. m_installing stays true in the record and in memory, and no request goes to the
    // system.
    setPackage("1.0", 3000, {"Part 1", 0, {{"core", "1.0", "1.0", 2000}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 500}}},
                {"Part 3", 0, {{"voice", "1.0", "1.0", 500}}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(utf8(m_gui->Message()),
              "Package installed successfully. To continue please download and run the following "
              "game installer packages:\n * Part 2\n * Part 3\n");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_EQ(record(), R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"}],)"
                        R"("m_installing":true})");
    EXPECT_TRUE(m_bridge->installRequests().empty());
    EXPECT_TRUE(InstallerState::Installing());
    EXPECT_EQ(installTexts(), std::vector<std::string>{}) << "everything ended in one step";
}

// A bundle carried here below the version another package requires is still missing after the
// run, whether that package is an update (1) or another installer (0).
class CarriedBelowRequiredTest : public InstallRunTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(CarriedBelowRequiredTest, NamesThePackageWithTheRequiredVersion) {
    // core is installed here as 1.0.0 while Patch requires 1.1.0. Having a bundle of that name is
    // not enough: the version decides, so the message names Patch and the record keeps 1.0.0 with
    // m_installing true.
    setPackage("1.0.0", 3000, {"Base", 0, {{"core", "1.0.0", "1.0.0", 2000}}},
               {{"Patch", GetParam(), {{"core", "1.1.0", "1.1.0", 2000}}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(utf8(m_gui->Message()),
              "Package installed successfully. To continue please download and run the following "
              "game installer packages:\n * Patch\n");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_EQ(record(),
              R"({"m_version":"1.0.0","m_bundles":[{"m_version":"1.0.0","m_name":"core"}],)"
              R"("m_installing":true})");
    EXPECT_TRUE(m_bridge->installRequests().empty());
}

// 1 makes Patch an update, 0 an installer; the expected texts are the same for both.
INSTANTIATE_TEST_SUITE_P(UpdateOrInstaller, CarriedBelowRequiredTest, ::testing::Values(1, 0));

TEST_F(InstallRunTest, FailedOperationsAreReportedInStartOrderOnceAllHaveEnded) {
    setPackage("1.0", 3000,
               {"Main",
                0,
                {{"core", "1.0", "1.0", 2000},
                 {"music", "1.0", "1.0", 4000},
                 {"voice", "1.0", "1.0", 100}}});
    m_resources->setRuntime(ScriptedResources::Runtime::NoRequest);  // fails in its first step
    loadReady();
    install();
    // voice ends before music, but the report lists the failures in the order in which the
    // operations were started: runtime, music, voice. core ends last and succeeds, and still it is
    // not installed.
    m_recompressor->finish("voice", 9);
    frames();
    m_recompressor->finish("music", 4);
    frames();
    // The run itself and the operation of core.
    EXPECT_EQ(m_gui->running(), 2u) << "the run waits for the last operation";
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Installing);
    m_recompressor->finish("core", 0);
    settle();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(utf8(m_gui->Message()),
              "Errors:\n"
              "* Extracting runtime failed: Failed to extract game runtime\n"
              "* Extracting bundle 'music' failed: This does not appear to be a valid Asset "
              "Bundle\n"
              "* Extracting bundle 'voice' failed: Failed to decompress the Asset Bundle\n");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_FALSE(InstallerState::Installing());
    // The failed run saves a record as well; it is empty because nothing was moved into place.
    EXPECT_EQ(record(), R"({"m_version":"","m_bundles":[],"m_installing":false})");
    EXPECT_FALSE(std::filesystem::exists(installPath())) << "extracted files discarded";
    EXPECT_FALSE(std::filesystem::exists(assetsPath() / "core")) << "nothing moved";
    EXPECT_TRUE(m_bridge->installRequests().empty());
}

TEST_F(InstallRunTest, PermissionLostAtTheStartTouchesNothing) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    // Refused only after loading, because the screen has to be ready for Install to do anything.
    // The run must therefore look at the permission again and not rely on the answer that Load
    // got.
    m_bridge->setPermission(ScriptedBridge::Permission::Refused);
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(utf8(m_gui->Message()),
              "Error:\nRequires external storage read/write and install packages permissions.");
    EXPECT_EQ(m_gui->buttonState(), false);
    EXPECT_EQ(m_gui->valuesOf("State"), std::vector<std::u16string>{u"Installing"});
    EXPECT_FALSE(std::filesystem::exists(installPath()));
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
    EXPECT_TRUE(m_recompressor->calls().empty());
}

TEST_F(InstallRunTest, InstallDoesNothingUnlessTheScreenIsReady) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    for (const auto state : {InstallerGUIState::Information, InstallerGUIState::Installing}) {
        m_gui->State(state);
        // Setting the state is a write of its own and has to be dropped before those of install
        // are counted.
        m_gui->writesClear();
        install();
        EXPECT_TRUE(m_gui->writes().empty());
        EXPECT_EQ(m_gui->running(), 0u);
    }
    EXPECT_EQ(m_bridge->requestCount(), 1) << "only Load asked";
}

TEST_F(InstallRunTest, AStaleTemporaryDirectoryIsReplaced) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    // The leftovers of an earlier run. The recompressor does not finish core in this test, so a
    // file of that name after install could only be the old half-written one.
    writeFile(installPath() / "Assets" / "core", "half-written");
    writeFile(installPath() / "leftover", "x");
    loadReady();
    install();
    EXPECT_TRUE(std::filesystem::is_directory(installPath() / "Assets"));
    EXPECT_FALSE(std::filesystem::exists(installPath() / "leftover"));
    EXPECT_FALSE(std::filesystem::exists(installPath() / "Assets" / "core"));
}

TEST_F(InstallRunTest, AFailedMoveIsAnEscapedErrorReportedAfterTheCleanUp) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    writeFile(assetsPath() / "core" / "inside", "x");  // no file is renamed over a directory
    loadReady();
    bool temporaryAtReport = true;
    // The directory is looked for at the moment the message is written, which shows whether the
    // clean-up came first. The flag starts as true, so the test also fails if no message is ever
    // written.
    m_gui->onWrite = [&](const GuiWrite& write) {
        if (write.member == "Message") {
            temporaryAtReport = std::filesystem::exists(installPath());
        }
    };
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    const auto message = utf8(m_gui->Message());
    // rfind limited to position 0 matches only at the start, so this asks whether the message
    // begins with the prefix.
    EXPECT_EQ(message.rfind("Error:\nUnhandled exception: ", 0), 0u) << message;
    EXPECT_NE(message.find("cannot move"), std::string::npos) << message;
    EXPECT_FALSE(temporaryAtReport) << "the end-of-run step runs first";
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_FALSE(InstallerState::Installing());
    // The runtime was moved before the failure, and its directory synced after it: that stays
    // and is saved.
    EXPECT_EQ(readFile(gamePath() / "Game.apk"), std::string("\x01\x02\x03\x04"));
    // The record lists what reached its place: the runtime's version is there, core is not.
    EXPECT_EQ(record(), R"({"m_version":"1.0","m_bundles":[],"m_installing":false})");
    EXPECT_FALSE(logRecords().empty());
}

// Part 2 is still to come, so a successful run would leave Installing true. A failed save makes it
// a failed run: the flag is cleared and the temporary directory removed.
TEST_F(InstallRunTest, AFailedSaveWhilePackagesRemainIsAnEscapedError) {
    setPackage("1.0", 3000, {"Part 1", 0, {{"core", "1.0", "1.0", 2000}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 500}}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    std::filesystem::create_directories(recordPath());  // Version.json cannot be written
    loadReady();
    install();
    const auto message = utf8(m_gui->Message());
    EXPECT_EQ(message.rfind(kRecordNotSaved, 0), 0u) << message;
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_FALSE(InstallerState::Installing());
    EXPECT_FALSE(std::filesystem::exists(installPath()));
}

// The same failure with a complete game. The first save comes before the request, so a game whose
// record is not on disk is not handed to the system.
TEST_F(InstallRunTest, ARecordThatCannotBeSavedStopsTheHandOver) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    std::filesystem::create_directories(recordPath());  // Version.json cannot be written
    loadReady();
    install();
    const auto message = utf8(m_gui->Message());
    EXPECT_EQ(message.rfind(kRecordNotSaved, 0), 0u) << message;
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_TRUE(m_bridge->installRequests().empty());
}

TEST_F(InstallRunTest, ATemporaryDirectoryThatCannotBeMadeIsAnEscapedError) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    // The run may not bring the game directory back while making its temporary directory; the
    // failure has to end it before an extraction starts.
    std::filesystem::remove_all(gamePath());  // the game directory is gone
    install();
    const auto message = utf8(m_gui->Message());
    EXPECT_EQ(message.rfind("Error:\nUnhandled exception: ", 0), 0u) << message;
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_FALSE(InstallerState::Installing());
    EXPECT_TRUE(m_recompressor->calls().empty());
}

TEST_F(InstallRunTest, ARefusedSystemInstallStillReportsSuccess) {
    // Nothing is left to extract, which leads straight to the request. The request throws, but the
    // game is in place by then, so the run ends as completed and the screen lets the user press
    // Install again.
    setInstalled("1.0", {});
    setPackage("1.0", 3000, {"Main", 0, {}});
    m_bridge->setInstallThrows(true);
    loadReady();
    install();
    EXPECT_EQ(m_gui->Message(), kCompleted);
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(m_bridge->installRequests().size(), 1u);
    EXPECT_FALSE(logRecords().empty()) << "logged by the bridge";
}

TEST_F(InstallRunTest, UnplainBundleNamesFailAndTouchNothing) {
    writeFile(root() / "device" / "victim", "keep");
    // Three ways out of the bundle directory: two names that climb, one of them towards the
    // installed-game record, and an absolute path, which replaces the directory it is joined to.
    // core is valid and gets extracted, yet it is not moved, because one failed operation is
    // enough to stop the moves.
    setPackage("1.0", 3000,
               {"Main",
                0,
                {{"core", "1.0", "1.0", 2000},
                 {"../../victim", "1.0", "1.0", 10},
                 {"../Version.json", "1.0", "1.0", 10},
                 {(root() / "device" / "victim").string(), "1.0", "1.0", 10}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    const std::string why = " failed: The bundle name is not a plain file name\n";
    EXPECT_EQ(utf8(m_gui->Message()), "Errors:\n* Extracting bundle '../../victim'" + why +
                                          "* Extracting bundle '../Version.json'" + why +
                                          "* Extracting bundle '" +
                                          (root() / "device" / "victim").string() + "'" + why);
    EXPECT_EQ(readFile(root() / "device" / "victim"), "keep");
    EXPECT_EQ(m_recompressor->calls().size(), 1u) << "only core was extracted";
    EXPECT_FALSE(std::filesystem::exists(assetsPath() / "core")) << "nothing moved";
}

// Save deletes Assets/version.dat, so a bundle of that name (in any case: the phone's storage
// ignores it) would be gone right after its install, and the run would still report success.
TEST_F(InstallRunTest, BundlesNamedLikeTheLegacyRecordFailAndNothingMoves) {
    setPackage("1.0", 3000,
               {"Main",
                0,
                {{"core", "1.0", "1.0", 2000},
                 {"version.dat", "1.0", "1.0", 10},
                 {"VERSION.dat", "1.0", "1.0", 10}}});
    m_writer->setCompleteAtOnce(true);
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    install();
    EXPECT_EQ(m_gui->running(), 0u);
    // Both spellings get the same reason with the name in lower case; the operation's own name
    // keeps the spelling from the package.
    const std::string why =
        " failed: The bundle name version.dat is reserved for the installed-game record\n";
    EXPECT_EQ(utf8(m_gui->Message()), "Errors:\n* Extracting bundle 'version.dat'" + why +
                                          "* Extracting bundle 'VERSION.dat'" + why);
    EXPECT_EQ(m_recompressor->calls().size(), 1u) << "only core was extracted";
    EXPECT_FALSE(std::filesystem::exists(assetsPath() / "core")) << "nothing moved";
}

// Runs a test step in another working directory and comes back.
class WorkingDirectory {
public:
    // The working directory belongs to the whole process. It is read in the initializer, before
    // the body changes it, and set back by the destructor, also when a failed assertion leaves the
    // test early.
    explicit WorkingDirectory(const std::filesystem::path& path)
        : m_saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_saved); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_saved;
};

TEST_F(InstallRunTest, WithoutAGameDirectoryTheRunTouchesNothing) {
    // Every path would be relative to the working directory; the run must not clear or fill an
    // Install directory there.
    // Nor may the start-up read a record there, nor the failed run's save write one or delete a
    // legacy record there.
    const auto work = root() / "work";
    writeFile(work / "Install" / "keep", "keep");
    const std::string record = recordJson("1.0", {{"core", "1.0"}}, false);
    writeFile(work / "Version.json", record);
    writeFile(work / "core", "an installed bundle, if the record were read here");
    writeFile(work / "version.dat", "core 1.0\n");
    const WorkingDirectory inWork(work);
    m_bridge->setFilesDir(std::nullopt);
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    // The record in the working directory calls core 1.0 installed. That core is still to be
    // extracted shows that Load did not read it.
    EXPECT_EQ(InstallerState::ExtractBundles(), std::vector<std::u16string>{u"core"});
    install();
    EXPECT_EQ(utf8(m_gui->Message()),
              "Error:\nUnhandled exception: The game directory is not available");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_EQ(readFile(work / "Install" / "keep"), "keep");
    EXPECT_EQ(readFile(work / "Version.json"), record);
    EXPECT_EQ(readFile(work / "version.dat"), "core 1.0\n");
    EXPECT_TRUE(m_recompressor->calls().empty());
    EXPECT_EQ(m_resources->runtimeLoads(), 0);
}

TEST_F(InstallRunTest, AStaleLinkAsTemporaryDirIsRemoved) {
    const auto elsewhere = root() / "elsewhere";
    writeFile(elsewhere / "precious", "keep");
    // Following the link while clearing would delete the files behind it. The link itself has to
    // go and a real directory take its place.
    std::filesystem::create_directory_symlink(elsewhere, installPath());
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    loadReady();
    install();
    EXPECT_FALSE(std::filesystem::is_symlink(installPath()));
    EXPECT_TRUE(std::filesystem::is_directory(installPath()));
    EXPECT_EQ(readFile(elsewhere / "precious"), "keep");
}

TEST_F(InstallRunTest, AnErrorInAnExtractionIsAFailedOperation) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    m_writer->failCreate(std::errc::read_only_file_system);
    m_recompressor->finishAtOnce("core", 0);
    loadReady();
    install();
    // An error inside an extraction is collected and listed under "Errors" with its operation's
    // name; one that escapes from the run itself gives a single "Error" instead.
    EXPECT_EQ(utf8(m_gui->Message()),
              "Errors:\n* Extracting runtime failed: Unhandled exception: Read-only file system\n");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
}

// Marks a file immutable (or not); false where the file system or the process cannot.
bool setImmutable(const std::filesystem::path& file, bool immutable) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // The flags are read first and only the immutable bit is changed, so the others stay as they
    // are. Both calls can fail, for instance without the privilege or on a file system that has no
    // such flags.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

TEST_F(InstallRunTest, ATemporaryDirectoryThatCannotBeRemovedIsLoggedAndIgnored) {
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    m_writer->setCompleteAtOnce(true);
    loadReady();
    install();
    // core is still being extracted at this point, so the directory exists and the run has not
    // come to its removal. An immutable file cannot be unlinked even by root, which makes that
    // removal fail.
    const auto stuck = installPath() / "Assets" / "stuck";
    writeFile(stuck, "cannot be deleted");
    if (!setImmutable(stuck, true)) {
        GTEST_SKIP() << "no immutable files here";
    }
    m_recompressor->finish("core", 0);
    settle();
    // Lifted as soon as the run is over and before the checks, as the file would otherwise resist
    // a later clean-up as well.
    setImmutable(stuck, false);
    EXPECT_EQ(m_gui->Message(), kCompleted);
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_TRUE(std::filesystem::exists(stuck));
    bool logged = false;
    for (const auto& record : logRecords()) {
        logged = logged || record.find("temporary directory") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Waits a frame before it throws, so Run returns with the operation still running and the error
// comes with the next step.
engine::Routine failsWith(std::string message) {
    co_await engine::nextFrame();
    throw std::runtime_error(message);
}

// The figures are computed and shown again only in the frames after an operation's changed.
TEST_F(InstallRunTest, ShowsItsFiguresAgainOnlyAfterAnOperationChanged) {
    setPackage("1.0", 0, {"Main", 0, {{"core", "1.0", "1.0", 4000}}});
    loadReady();
    install();
    frames();
    // Counted only after the first figures have been shown; the later counts are measured against
    // it. One change then adds exactly one text, although frames makes two steps.
    const std::size_t shown = installTexts().size();
    frames();
    EXPECT_EQ(installTexts().size(), shown) << "nothing changed";
    m_recompressor->progress("core", 0.5f);
    frames();
    EXPECT_EQ(installTexts().size(), shown + 1);
    frames();
    EXPECT_EQ(installTexts().size(), shown + 1);
}

// Neither reports nor ends, so its operation has just the state and count that the test sets.
engine::Routine waitsForever() {
    for (;;) {
        co_await engine::nextFrame();
    }
}

TEST_F(InstallRunTest, AggregationCountsEveryOperationInListOrder) {
    setPackage("1.0", 3000, {"Update", 1, {}});
    InstallerState::Load();
    using Operation = Installer::AsyncOperation;
    const auto totals = std::make_shared<InstallerTestAccess::Totals>();
    InstallerTestAccess::Operations operations;
    for (const auto* name :
         {u"never started", u"running", u"done", u"first failure", u"second failure"}) {
        operations.push_back(std::make_shared<Operation>(name, totals));
    }
    // "running" counts 1000 of 2000 units. "done" has size 10, so the minimum makes it 1000 of
    // 1000. The two failures add 1500 each to the total and nothing to the current count, and the
    // one never started adds nothing. That makes 2000 of 6000.
    operations[1]->Run(*m_gui, 2000, waitsForever());
    operations[1]->Update(0.5f);
    operations[2]->Run(*m_gui, 10, waitsForever());
    operations[2]->OnCompleted();
    operations[3]->Run(*m_gui, 1500, failsWith("disk gone"));
    operations[4]->Run(*m_gui, 1500, failsWith("also gone"));
    m_gui->step();

    // Values that no result here can have, so an output left unset would show.
    float progress = -1.0f;
    std::int32_t completed = -1;
    std::int64_t current = -1;
    std::int64_t total = -1;
    EXPECT_TRUE(InstallerTestAccess::GetProgress(*totals, progress, completed, current, total));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(current, 2000);
    EXPECT_EQ(total, 6000);
    EXPECT_FLOAT_EQ(progress, 2000.0f / 6000.0f);

    std::optional<std::u16string> message;
    EXPECT_TRUE(InstallerTestAccess::GetError(operations, message));
    EXPECT_EQ(utf8(message.value_or(u"")),
              "Errors:\n* first failure failed: Unhandled exception: disk gone\n"
              "* second failure failed: Unhandled exception: also gone\n");

    // Only an operation that was never started is left, with a record of its own, since the shared
    // one still holds the figures of the others.
    operations.erase(operations.begin() + 1, operations.end());
    const auto unstarted = std::make_shared<InstallerTestAccess::Totals>();
    operations.front() = std::make_shared<Operation>(u"never started", unstarted);
    EXPECT_FALSE(InstallerTestAccess::GetProgress(*unstarted, progress, completed, current, total))
        << "an operation never started is not running";
    EXPECT_EQ(progress, 0.0f) << "a total of 0 is no progress";
    EXPECT_FALSE(InstallerTestAccess::GetError(operations, message));
    EXPECT_FALSE(message.has_value());
}

// A description's sizes need not add up: here the game's total (1 KiB) is below what is already
// installed (4 KiB). The bar stays within 0..1 and the byte figures never show more done than
// the total.
TEST_F(InstallRunTest, ProgressWithANegativeBundleSizeStaysWithinTheTotal) {
    setInstalled("1.0", {{"base", "1.0"}});
    // The whole game comes to 4096 - 3072 = 1024 bytes, while 4096 are installed. Without a bound
    // the bar would stand at 4 and the text at 4.00KB/1.00KB.
    setPackage("1.0", 0,
               {"Main", 0, {{"base", "1.0", "1.0", 4096}, {"core", "1.0", "1.0", -3072}}});
    loadReady();
    install();
    m_recompressor->progress("core", 0.5f);
    frames();
    m_recompressor->finish("core", 0);
    settle();
    EXPECT_EQ(distinctTexts(), (std::vector<std::string>{"Done: 0/1\n1.00KB/1.00KB", "Done: 1/1"}));
    for (const auto& value : m_gui->valuesOf("Progress")) {
        const float progress = std::stof(utf8(value));
        EXPECT_TRUE(progress >= 0.0f && progress <= 1.0f) << progress;
    }
}

}  // namespace
}  // namespace installer::testing
