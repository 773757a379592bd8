// Whole games packed into installer packages and installed on the simulated device, one package
// run after the other as a user would: start-up, Install, and what the device holds afterwards.
// Every scenario runs with each bridge backend: the C++ stand-in, and the Java one over JNI.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "engine/culture.h"
#include "engine/desktop/content_services.h"
#include "engine/log.h"
#include "engine/services.h"
#include "hosts/device_simulator.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "scripted_gui.h"
#include "tools/game_description.h"
#include "tools/game_packer.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

// Packs small games from generated files, runs the packages on a simulated device and checks the
// messages, the installed files and the Version.json record. One device lasts for a whole test,
// while startPackage builds new services, process state and GUI for each package, so what one run
// leaves to the next lives on the device. A test writes its sources, packs them, starts a package
// and, where the package waits for it, presses Install. The text below is what the tests expect
// once no further package is needed.
const std::string kCompleted =
    "Assets successfully extracted.\nInstaller packages can now be removed to save space.\n"
    "Press 'Install' to continue.";

// Each test body runs once per bridge backend listed at the end of the file. The device is made in
// SetUp and kept across package runs; the services and the GUI belong to a single run and are
// dropped by endRun.
class EndToEndTest : public ::testing::TestWithParam<hosts::BridgeBackend> {
protected:
    void SetUp() override {
        if (GetParam() == hosts::BridgeBackend::Jni) {
            if (auto reason = hosts::jniBridgeUnavailable()) {
                // GTEST_SKIP returns from SetUp, but TearDown still runs. It then meets null
                // pointers, on which reset does nothing, and an empty m_root.
                GTEST_SKIP() << *reason;
            }
        }
        std::random_device random;
        m_root = fs::temp_directory_path() /
                 ("gi-e2e-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(m_root / "sources");
        m_device = std::make_unique<hosts::DeviceSimulator>(
            m_root / "device", hosts::PermissionBehaviour::Granted, GetParam());
        // The permission is answered with no added delay, so the runs do not spend time waiting
        // for it.
        m_device->setPermissionDelay(std::chrono::milliseconds(0));
        engine::setCurrentCulture("en-US");
    }
    void TearDown() override {
        // The run ends before the device goes, since its services hold the Java interop that the
        // device supplied.
        endRun();
        m_device.reset();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // A source file of pseudo-random text; gives its content.
    std::string source(const std::string& name, std::size_t size) {
        // The seed is the size plus the length of the name: "core.raw" with 2'000'000 bytes gives
        // 2'000'008. Content is therefore the same in every run, and two files with equal sizes
        // and names of equal length would be identical. The two runtimes of the update test differ
        // because their sizes do.
        std::mt19937 generator(static_cast<unsigned>(size + name.size()));
        std::string content(size, '\0');
        for (auto& c : content) {
            // The remainder is 0 to 22, which gives 'a' to 'w'. The letter 'z' never occurs, and
            // the delta test relies on that for a file that cannot match.
            c = static_cast<char>('a' + generator() % 23);
        }
        writeFile(m_root / "sources" / name, content);
        return content;
    }
    // The minimum version comes last here so that callers can leave it out, but third in the
    // BundleSource, before the path.
    tools::BundleSource bundle(const std::string& name, const std::string& version,
                               const std::string& file, const std::string& minVersion = "") {
        return {name, version, minVersion, m_root / "sources" / file};
    }
    // Packs the game; gives the package directory by package name.
    fs::path pack(const tools::GameDescription& game, const std::string& output) {
        const auto directory = m_root / output;
        tools::packGame(game, directory);
        return directory;
    }

    // Starts one installer package on the device, as the app would: fresh process state, the
    // package's resources, the start-up routine. Steps until it has ended.
    void startPackage(const fs::path& package) {
        // The previous run has to be gone first. Assigning to m_services alone would construct the
        // new scope while the old one still stood, and destroy the old one afterwards.
        endRun();
        engine::Services services;
        engine::desktop::addContentServices(services, package);
        services.java = m_device->javaInterop();
        // The assignment chain keeps a reference in the fixture, because the services are moved
        // away on the next line.
        services.log = m_log = engine::ExceptionLog::capturing();
        m_services = std::make_unique<engine::ScopedServices>(std::move(services));
        resetProcessState();
        m_gui = std::make_unique<ScriptedGui>();
        m_gui->Start(Installer::Load(*m_gui));
        runToEnd();
    }
    // Needs a startPackage before it, which creates the GUI and steps the start-up routine to its
    // end.
    void pressInstall() {
        Installer::Install(*m_gui);
        runToEnd();
    }
    // Steps frames until no routine runs; the workers and the bridge's thread finish meanwhile.
    void runToEnd() {
        // The limit makes a routine that never ends fail the test instead of hanging it. Yielding
        // at each check gives the worker threads a chance to run between steps.
        const bool ended = m_gui->stepUntil(
            [this] {
                std::this_thread::yield();
                return m_gui->running() == 0;
            },
            100'000'000);
        ASSERT_TRUE(ended);
    }
    // Can be called with no run in progress, as the first startPackage of a test and a skipped
    // test's TearDown do.
    void endRun() {
        m_gui.reset();
        m_services.reset();
        resetProcessState();
    }

    fs::path files() const { return m_device->filesDir(); }
    std::string record() const { return readFile(files() / "Version.json"); }
    std::string message() const { return utf8(m_gui->Message()); }
    std::string installLog() const { return readFile(m_device->installLog()); }

    fs::path m_root;
    std::unique_ptr<hosts::DeviceSimulator> m_device;
    std::shared_ptr<engine::ExceptionLog> m_log;
    std::unique_ptr<engine::ScopedServices> m_services;
    std::unique_ptr<ScriptedGui> m_gui;
};

// Splits a game over two packages. The first installs its files but leaves m_installing true and
// hands nothing to the device's installer; the second adds the missing bundle, hands the runtime
// over and sets the flag to false.
TEST_P(EndToEndTest, TheSecondPackageCompletesAtStartUp) {
    const auto runtime = source("runtime.apk", 300'000);
    const auto core = source("core.raw", 2'000'000);
    const auto music = source("music.raw", 500'000);
    const auto extra = source("extra.raw", 700'000);
    const tools::GameDescription game{
        "1.0",
        m_root / "sources" / "runtime.apk",
        {{"Part 1",
          tools::PackageKind::Installer,
          {bundle("core", "1.0", "core.raw"), bundle("music", "1.0", "music.raw")}},
         {"Part 2", tools::PackageKind::Installer, {bundle("extra", "1.0", "extra.raw")}}}};
    const auto packages = pack(game, "packages");

    startPackage(packages / "Part 1");
    EXPECT_EQ(m_gui->Title(), u"Part 1");
    ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << message();
    pressInstall();
    EXPECT_EQ(message(),
              "Package installed successfully. To continue please download and run the following "
              "game installer packages:\n * Part 2\n");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
    EXPECT_EQ(readFile(files() / "Game.apk"), runtime);
    EXPECT_EQ(readFile(files() / "Assets" / "core"), core);
    EXPECT_EQ(readFile(files() / "Assets" / "music"), music);
    EXPECT_EQ(record(), R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
                        R"({"m_version":"1.0","m_name":"music"}],"m_installing":true})");
    EXPECT_FALSE(fs::exists(m_device->installLog())) << "nothing handed over yet";
    EXPECT_FALSE(fs::exists(files() / "Install"));

    // The second package continues by itself: no press of Install.
    startPackage(packages / "Part 2");
    // The GUI was created anew for this package, so the list holds the states of the second run
    // alone.
    EXPECT_EQ(m_gui->valuesOf("State"),
              (std::vector<std::u16string>{u"Information", u"ReadyToInstall", u"Installing",
                                           u"ReadyToInstall"}));
    EXPECT_EQ(message(), kCompleted);
    // Just 'extra' is counted, as the runtime was put in place by the first package.
    EXPECT_EQ(m_gui->InstallText(), u"Done: 1/1");
    EXPECT_EQ(readFile(files() / "Assets" / "extra"), extra);
    EXPECT_EQ(record(),
              R"({"m_version":"1.0","m_bundles":[{"m_version":"1.0","m_name":"core"},)"
              R"({"m_version":"1.0","m_name":"music"},{"m_version":"1.0","m_name":"extra"}],)"
              R"("m_installing":false})");
    // A single line shows that the runtime was handed over once across both runs.
    EXPECT_EQ(installLog(), "installed " + (files() / "Game.apk").string() + "\n");
    EXPECT_EQ(readFile(m_device->installedDir() / "Game.apk"), runtime);
    EXPECT_FALSE(fs::exists(files() / "Install"));
}

// The update package carries the new runtime and core but not music. It can still complete the
// game, because the installed music is already at the version that the full package lists.
TEST_P(EndToEndTest, AnUpdatePackageBringsAnOlderGameUpToDate) {
    source("runtime-1.0.apk", 100'000);
    const auto runtime11 = source("runtime-1.1.apk", 120'000);
    source("core-1.0.raw", 400'000);
    const auto core11 = source("core-1.1.raw", 450'000);
    const auto music = source("music.raw", 300'000);
    const tools::GameDescription old{
        "1.0",
        m_root / "sources" / "runtime-1.0.apk",
        {{"Full",
          tools::PackageKind::Installer,
          {bundle("core", "1.0", "core-1.0.raw"), bundle("music", "1.0", "music.raw")}}}};
    startPackage(pack(old, "old") / "Full");
    pressInstall();
    ASSERT_EQ(message(), kCompleted);

    const tools::GameDescription update{
        "1.1",
        m_root / "sources" / "runtime-1.1.apk",
        {{"Full 1.1",
          tools::PackageKind::Installer,
          {bundle("core", "1.1", "core-1.1.raw", "1.0"), bundle("music", "1.0", "music.raw")}},
         {"Update 1.1",
          tools::PackageKind::Update,
          {bundle("core", "1.1", "core-1.1.raw", "1.0")}}}};
    startPackage(pack(update, "new") / "Update 1.1");
    ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << message();
    pressInstall();
    EXPECT_EQ(message(), kCompleted);
    // The two items are the runtime and core.
    EXPECT_EQ(m_gui->InstallText(), u"Done: 2/2");
    EXPECT_EQ(readFile(files() / "Game.apk"), runtime11);
    EXPECT_EQ(readFile(files() / "Assets" / "core"), core11);
    EXPECT_EQ(readFile(files() / "Assets" / "music"), music);
    EXPECT_EQ(record(), R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
                        R"({"m_version":"1.0","m_name":"music"}],"m_installing":false})");
    // The install log is appended to: one line from the old game and one from the update.
    EXPECT_EQ(installLog(), "installed " + (files() / "Game.apk").string() + "\ninstalled " +
                                (files() / "Game.apk").string() + "\n");
    EXPECT_EQ(readFile(m_device->installedDir() / "Game.apk"), runtime11);
}

// An update whose core is a delta over the installed 1.0: applied over an intact installed file
// (known from the manifest, or read when there is none); over any other file nothing is written,
// the installed file and the record stay, and the error names the package with the full bundle.
TEST_P(EndToEndTest, ADeltaUpdateAppliesOnlyOverItsBase) {
    source("runtime.apk", 50'000);
    const auto core10 = source("core-1.0.raw", 600'000);
    // Replaces 10'000 bytes of the base at offset 200'000 with 5000 new ones, so the result is
    // 200'000 + 5000 + 390'000 = 595'000 bytes and everything after the change sits 5000 bytes
    // earlier than in the base.
    const std::string core11 =
        core10.substr(0, 200'000) + source("fresh.raw", 5000) + core10.substr(210'000);
    writeFile(m_root / "sources" / "core-1.1.raw", core11);
    const tools::GameDescription old{
        "1.0",
        m_root / "sources" / "runtime.apk",
        {{"Full", tools::PackageKind::Installer, {bundle("core", "1.0", "core-1.0.raw")}}}};
    // The update starts as a copy of the old game, so 'Full' stays in its package list, and the
    // error text expected below can name it.
    tools::GameDescription update = old;
    update.packages.push_back(
        {"Patch", tools::PackageKind::Update, {bundle("core", "1.1", "core-1.1.raw", "1.0")}});
    // Setting a base makes the packer write core as a delta against that file instead of a full
    // bundle.
    update.packages.back().bundles[0].base = m_root / "sources" / "core-1.0.raw";
    const auto full = pack(old, "old") / "Full";
    const auto patch = pack(update, "new") / "Patch";
    // The full content is 595'000 bytes, so a file below 20'000 shows that a delta was packed.
    EXPECT_LT(fs::file_size(patch / "StreamingAssets" / "core"), 20'000u);
    // Each case changes the installed game after a full install and states whether the patch
    // should then apply.
    struct Case {
        std::string what;
        std::function<void()> change;  // what happens to the installed game before the update
        bool applies;
    };
    const auto flipByte = [this] {
        std::string bytes = readFile(files() / "Assets" / "core");
        // Changes one bit and keeps the length, so the damage cannot be seen from the file size.
        // The manifest, if left alone, still describes the file as it was installed.
        bytes[300'000] ^= 1;
        writeFile(files() / "Assets" / "core", bytes);
    };
    // Without the manifest, the state of the installed file has to be found by reading it.
    const auto dropManifest = [this] { fs::remove(files() / "Frames.manifest"); };
    const Case cases[] = {
        {"intact", [] {}, true},
        {"intact without a manifest", dropManifest, true},
        {"damaged, the manifest as installed", flipByte, false},
        {"damaged, no manifest",
         [&] {
             flipByte();
             dropManifest();
         },
         false},
        // A run killed after its move into place and before its record.
        {"the new file already in place", [&] { writeFile(files() / "Assets" / "core", core11); },
         true},
        {"another file of the same size",
         [this] { writeFile(files() / "Assets" / "core", std::string(600'000, 'z')); }, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, its record included, so that the full package
        // installs from nothing again.
        fs::remove_all(files());
        startPackage(full);
        pressInstall();
        ASSERT_EQ(message(), kCompleted) << c.what;
        c.change();
        // Both snapshots are taken after the change, so a refused update is compared with the
        // damaged state, not with the original install.
        const std::string installed = readFile(files() / "Assets" / "core");
        const std::string recorded = record();
        startPackage(patch);
        ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << c.what << message();
        pressInstall();
        if (c.applies) {
            EXPECT_EQ(message(), kCompleted) << c.what;
            EXPECT_EQ(readFile(files() / "Assets" / "core"), core11) << c.what;
            // Looks for the core entry alone, leaving the rest of the record open.
            EXPECT_NE(record().find(R"({"m_version":"1.1","m_name":"core"})"), std::string::npos)
                << c.what;
        } else {
            EXPECT_NE(message().find("Extracting bundle 'core' failed: The installed bundle is "
                                     "not the version this update applies to (another version, "
                                     "damaged or missing); install the full bundle from the "
                                     "package 'Full'"),
                      std::string::npos)
                << c.what << ": " << message();
            EXPECT_EQ(readFile(files() / "Assets" / "core"), installed) << c.what;
            EXPECT_EQ(record(), recorded) << c.what;
        }
    }
}

// Starts from an installation known just by version.dat. Its two bundle lines separate name and
// version differently, with a space and with a tab, and follow a line starting with '#'; the final
// record shows that both bundles were read.
TEST_P(EndToEndTest, ALegacyInstallationIsConvertedByTheFirstSave) {
    source("runtime.apk", 50'000);
    const auto core = source("core.raw", 200'000);
    source("music.raw", 100'000);
    writeFile(files() / "Assets" / "version.dat", "#installed bundles\ncore 1.0\nmusic\t1.0\n");
    writeFile(files() / "Assets" / "core", "old core");
    // This text differs from the packed music.raw, so finding it unchanged at the end proves that
    // music was skipped and not installed again.
    writeFile(files() / "Assets" / "music", "installed music");
    const tools::GameDescription game{
        "1.1",
        m_root / "sources" / "runtime.apk",
        {{"Full",
          tools::PackageKind::Installer,
          {bundle("core", "1.1", "core.raw", "1.0"), bundle("music", "1.0", "music.raw")}}}};
    startPackage(pack(game, "packages") / "Full");
    ASSERT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall) << message();
    pressInstall();
    EXPECT_EQ(message(), kCompleted);
    EXPECT_EQ(m_gui->InstallText(), u"Done: 2/2") << "the runtime and core; music is current";
    EXPECT_EQ(readFile(files() / "Assets" / "core"), core);
    EXPECT_EQ(readFile(files() / "Assets" / "music"), "installed music");
    // Version.json takes over as the record, and the old list is removed.
    EXPECT_FALSE(fs::exists(files() / "Assets" / "version.dat"));
    EXPECT_EQ(record(), R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
                        R"({"m_version":"1.0","m_name":"music"}],"m_installing":false})");
}

// Leaves the remains of an earlier run in the temporary directory before the first start. The
// install must give the packaged content, not the half-written files.
TEST_P(EndToEndTest, AStaleTemporaryDirectoryIsClearedFirst) {
    const auto runtime = source("runtime.apk", 80'000);
    const auto core = source("core.raw", 300'000);
    writeFile(files() / "Install" / "Assets" / "core", "half of an older core");
    writeFile(files() / "Install" / "Game.apk", "half of an older runtime");
    // No package lists this bundle, so nothing would overwrite it. If the directory were moved
    // into place without being cleared, the file would turn up in Assets.
    writeFile(files() / "Install" / "Assets" / "gone", "a bundle the game no longer has");
    const tools::GameDescription game{
        "1.0",
        m_root / "sources" / "runtime.apk",
        {{"Full", tools::PackageKind::Installer, {bundle("core", "1.0", "core.raw")}}}};
    startPackage(pack(game, "packages") / "Full");
    pressInstall();
    EXPECT_EQ(message(), kCompleted);
    EXPECT_EQ(readFile(files() / "Game.apk"), runtime);
    EXPECT_EQ(readFile(files() / "Assets" / "core"), core);
    EXPECT_FALSE(fs::exists(files() / "Assets" / "gone"));
    EXPECT_FALSE(fs::exists(files() / "Install"));
}

INSTANTIATE_TEST_SUITE_P(Bridges, EndToEndTest,
                         ::testing::Values(hosts::BridgeBackend::Host, hosts::BridgeBackend::Jni),
                         [](const auto& backend) {
                             return std::string(hosts::bridgeBackendName(backend.param));
                         });

}  // namespace
}  // namespace installer::testing
