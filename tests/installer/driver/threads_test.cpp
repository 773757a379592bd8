// The driver with real worker threads: the permission answered on the bridge's thread, and a
// whole install run on the desktop content services (zstd recompression on low-priority workers,
// background resource loads and file writes).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brisk/text/utf.h"
#include "driver_fixture.h"
#include "engine/culture.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/content_services.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace installer::testing {
namespace {

// Checks that the driver, stepped on the test's own thread, picks up results that other threads
// produce. The first test answers a deferred permission from a second thread while the main one
// keeps stepping. RealServicesTest puts the desktop content services, a scripted bridge and a
// capturing log in place; its tests write a package into a temporary directory and let installAll
// load it and press Install. The step loops yield the processor at each check and end when no
// routine runs, or at a fixed limit that turns a lost answer into a failed test.
TEST_F(DriverTest, APermissionAnsweredOnAnotherThreadIsSeenOnTheMainThread) {
    setPackage("1.0", 3000, {"Main", 0, {}});
    m_bridge->setPermission(ScriptedBridge::Permission::Deferred);
    startLoad();
    std::thread bridgeThread([this] { m_bridge->completePending(); });
    const bool ended = m_gui->stepUntil(
        [this] {
            std::this_thread::yield();
            return m_gui->running() == 0;
        },
        10'000'000);
    // Joined before the assertion, because ASSERT_TRUE returns from the test on failure and
    // destroying a thread that is still joinable calls std::terminate.
    bridgeThread.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(Installer::PermissionGranted());
    EXPECT_EQ(m_gui->buttonState(), true);
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
}

class RealServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two random numbers in the name keep runs that share the machine's temporary directory
        // apart.
        std::random_device random;
        m_root = std::filesystem::temp_directory_path() /
                 ("gi-driver-real-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(gamePath());
        std::filesystem::create_directories(packagePath() / "StreamingAssets");
        m_bridge = std::make_shared<ScriptedBridge>(gamePath());
        auto java = std::make_shared<engine::HostJavaInterop>();
        java->registerClass(std::string(FileUtils::BridgeClass), m_bridge);
        engine::Services services;
        engine::desktop::addContentServices(services, packagePath());
        services.java = java;
        // The fixture keeps its own reference to the log that goes into the services.
        services.log = m_log = engine::ExceptionLog::capturing();
        m_services = std::make_unique<engine::ScopedServices>(std::move(services));
        resetProcessState();
        // The tests compare whole messages, so the culture is fixed rather than taken from the
        // machine.
        engine::setCurrentCulture("en-US");
    }
    void TearDown() override {
        // The GUI with its routines goes before the services they use, and the files go last.
        m_gui.reset();
        m_services.reset();
        resetProcessState();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::filesystem::path gamePath() const { return m_root / "files"; }
    std::filesystem::path packagePath() const { return m_root / "package"; }

    // A bundle of `size` pseudo-random bytes, packed; gives the raw content.
    std::string addBundle(const std::string& name, std::size_t size) {
        // The size is the seed, so a bundle has the same bytes in every run, and two bundles of
        // equal size would have equal content. Give bundles different sizes when a mix-up between
        // them should show.
        std::mt19937 generator(static_cast<unsigned>(size));
        std::string content(size, '\0');
        for (auto& c : content) {
            // The remainder is 0 to 6, which gives the letters 'a' to 'g'.
            c = static_cast<char>(generator() % 7 + 'a');
        }
        // The raw file stays outside the package directory, so the package holds just the packed
        // form.
        const auto raw = m_root / ("raw-" + name);
        writeFile(raw, content);
        engine::desktop::packBundle(raw, packagePath() / "StreamingAssets" / name);
        return content;
    }

    // Loads, presses Install and runs until nothing runs any more.
    void installAll() {
        m_gui = std::make_unique<ScriptedGui>();
        m_gui->Start(Installer::Load(*m_gui));
        // ASSERT macros return without a value, so this helper has to be void; runToEnd gives a
        // bool and leaves the check to its caller.
        ASSERT_TRUE(runToEnd());
        ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << utf8(m_gui->Message());
        Installer::Install(*m_gui);
        ASSERT_TRUE(runToEnd());
    }
    // The workers finish meanwhile; frames cost nothing on this clock.
    bool runToEnd() {
        return m_gui->stepUntil(
            [this] {
                std::this_thread::yield();
                return m_gui->running() == 0;
            },
            50'000'000);
    }

    std::filesystem::path m_root;
    std::shared_ptr<ScriptedBridge> m_bridge;
    std::shared_ptr<engine::ExceptionLog> m_log;
    std::unique_ptr<engine::ScopedServices> m_services;
    std::unique_ptr<ScriptedGui> m_gui;
};

TEST_F(RealServicesTest, BundlesAndTheRuntimeAreExtractedSideBySide) {
    const auto core = addBundle("core", 3'000'000);
    const auto music = addBundle("music", 200'000);
    writeFile(packagePath() / "Runtime.apk", std::string(100'000, 'r'));
    // The package is described twice: as the one being run and as the sole entry in the game's
    // list. With no other package listed, the run can complete the game.
    writeFile(
        packagePath() / "Package.json",
        packageJson(
            "1.0", 100'000,
            {"Main", 0, {{"core", "1.0", "1.0", 3'000'000}, {"music", "1.0", "1.0", 200'000}}},
            {{"Main", 0, {{"core", "1.0", "1.0", 3'000'000}, {"music", "1.0", "1.0", 200'000}}}}));
    installAll();
    EXPECT_EQ(utf8(m_gui->Message()),
              "Assets successfully extracted.\nInstaller packages can now be removed to save "
              "space.\nPress 'Install' to continue.");
    EXPECT_EQ(readFile(gamePath() / "Assets" / "core"), core);
    EXPECT_EQ(readFile(gamePath() / "Assets" / "music"), music);
    EXPECT_EQ(readFile(gamePath() / "Game.apk"), std::string(100'000, 'r'));
    EXPECT_FALSE(std::filesystem::exists(gamePath() / "Install"));
    // Three items count: the runtime and the two bundles.
    EXPECT_EQ(m_gui->InstallText(), u"Done: 3/3");
    EXPECT_EQ(m_bridge->installRequests().size(), 1u);
}

// One failed bundle does not end the run: both errors appear in one message, in the package's
// order. The good bundle, core, is not moved into Assets either, and the record names no version
// and no bundles.
TEST_F(RealServicesTest, BrokenAndMissingBundlesAreReportedWithTheirTexts) {
    addBundle("core", 10'000);
    writeFile(packagePath() / "StreamingAssets" / "broken", "this is not a packaged bundle");
    // The text is 7 bytes long, which is the runtime size given to packageJson below.
    writeFile(packagePath() / "Runtime.apk", "runtime");
    const PackageSpec main{"Main",
                           0,
                           {{"core", "1.0", "1.0", 10'000},
                            {"broken", "1.0", "1.0", 100},
                            {"absent", "1.0", "1.0", 100}}};
    writeFile(packagePath() / "Package.json", packageJson("1.0", 7, main, {main}));
    installAll();
    EXPECT_EQ(utf8(m_gui->Message()),
              "Errors:\n"
              "* Extracting bundle 'broken' failed: This does not appear to be a valid Asset "
              "Bundle\n"
              "* Extracting bundle 'absent' failed: Failed to read the Asset Bundle file\n");
    EXPECT_FALSE(std::filesystem::exists(gamePath() / "Install"));
    EXPECT_FALSE(std::filesystem::exists(gamePath() / "Assets" / "core"));
    EXPECT_EQ(readFile(gamePath() / "Version.json"),
              R"({"m_version":"","m_bundles":[],"m_installing":false})");
}

}  // namespace
}  // namespace installer::testing
