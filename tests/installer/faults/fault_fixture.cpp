/*
 * Builds games from generated source files, installs them on a simulated device and compares the
 * device's files before and after. A test makes sources, describes bundles from them, packs a game
 * and opens a session on the package; load must come before pressInstall, and both step the screen
 * until no routine runs. The sessions of one test share the device directory under the temporary
 * root, so each start finds what the earlier ones left there. Process state and services belong to
 * a single session.
 */
#include "fault_fixture.h"

#include <random>
#include <thread>
#include <utility>

#include "brisk/text/utf.h"
#include "driver_fixture.h"
#include "engine/culture.h"
#include "engine/desktop/content_services.h"
#include "engine/host_java_interop.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "tools/game_packer.h"

namespace installer::testing {

namespace fs = std::filesystem;

// Built once and kept until the program ends, so the reference stays valid for callers that hold
// it.
const std::string& completedText() {
    static const std::string text =
        "Assets successfully extracted.\nInstaller packages can now be removed to save space.\n"
        "Press 'Install' to continue.";
    return text;
}

std::string readyText(const std::string& requiredSpace) {
    std::string text =
        "Package is ready to be installed. During installation, your phone may ask permission to "
        "install the application. When this occurs, please accept to continue.\n\n";
    // With no required space the line is left out whole, together with the blank line after it.
    if (!requiredSpace.empty()) {
        text += "Free storage space required: " + requiredSpace + "\n\n";
    }
    return text +
           "Press 'Install' to continue.\n\nInstaller packages can be removed to save space after "
           "installation is complete.";
}

Session::Session(const fs::path& deviceDir, const fs::path& package,
                 hosts::PermissionBehaviour permissions)
    : m_device(std::make_unique<hosts::DeviceSimulator>(deviceDir, permissions)),
      m_java(std::make_shared<engine::HostJavaInterop>()),
      m_log(engine::ExceptionLog::capturing()) {
    m_device->setPermissionDelay(std::chrono::milliseconds(0));
    m_device->registerIn(*m_java);
    engine::Services services;
    engine::desktop::addContentServices(services, package);
    services.java = m_java;
    services.log = m_log;
    // The services are moved away here, so the content services, the bridge and the log must all
    // be set before this line.
    m_services = std::make_unique<engine::ScopedServices>(std::move(services));
    // Sessions in one test process share its globals; without the reset a new start would see the
    // state of the one before.
    resetProcessState();
    m_gui = std::make_unique<ScriptedGui>();
}

Session::~Session() {
    // Routines first (their files close), then the services and their workers, then the device.
    m_gui.reset();
    m_services.reset();
    m_device.reset();
    resetProcessState();
}

void Session::load() {
    m_gui->Start(Installer::Load(*m_gui));
    EXPECT_TRUE(runToEnd());
}

void Session::pressInstall() {
    Installer::Install(*m_gui);
    EXPECT_TRUE(runToEnd());
}

bool Session::runToEnd(int limit) {
    // The workers and the bridge's thread finish meanwhile; frames cost nothing on this clock.
    return m_gui->stepUntil(
        [this] {
            // The predicate runs again and again while worker threads may still be busy; yielding
            // lets them have the processor.
            std::this_thread::yield();
            return m_gui->running() == 0;
        },
        limit);
}

std::string Session::message() const {
    return brisk::text::toUtf8(m_gui->Message());
}

std::string Session::state() const {
    return brisk::text::toUtf8(stateName(m_gui->State()));
}

void FaultTest::SetUp() {
    std::random_device random;
    m_root = fs::temp_directory_path() /
             ("gi-faults-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(m_root / "sources");
    engine::setCurrentCulture("en-US");
}

void FaultTest::TearDown() {
    // With an error code the removal does not throw, so a directory that cannot be deleted does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::string FaultTest::source(const std::string& name, std::size_t size) {
    // The name alone decides: a second call with another size still gives the first content.
    if (auto found = m_sources.find(name); found != m_sources.end()) {
        return found->second;
    }
    // The seed makes content repeatable, but it depends only on the size and the length of the
    // name. "core-1.0.raw" with 800 bytes gives 800 * 31 + 12 = 24812, and so would "core-1.1.raw"
    // with 800 bytes; versions that must differ need different sizes.
    std::mt19937 generator(static_cast<unsigned>(size * 31 + name.size()));
    std::string content(size, '\0');
    for (auto& c : content) {
        c = static_cast<char>('a' + generator() % 23);
    }
    writeFile(m_root / "sources" / name, content);
    return m_sources[name] = content;
}

// Only joins the path; source() has to make the file before the game is packed. Note that the
// minimum version comes last here but before the path in BundleSource.
tools::BundleSource FaultTest::bundle(const std::string& name, const std::string& version,
                                      const std::string& file, const std::string& minVersion) {
    return {name, version, minVersion, m_root / "sources" / file};
}

fs::path FaultTest::pack(const tools::GameDescription& game, const std::string& output) {
    const auto directory = m_root / output;
    tools::packGame(game, directory);
    return directory;
}

std::unique_ptr<Session> FaultTest::session(const fs::path& package,
                                            hosts::PermissionBehaviour permissions) {
    return std::make_unique<Session>(deviceDir(), package, permissions);
}

// The session is returned still alive, with its screen and log readable; its services and device
// go when the caller drops it.
std::unique_ptr<Session> FaultTest::install(const fs::path& package) {
    auto run = session(package);
    run->load();
    run->pressInstall();
    return run;
}

fs::path FaultTest::installBaselineAndPackUpdate(std::size_t runtimeSize, std::size_t coreSize,
                                                 std::size_t musicSize) {
    source("runtime-1.0.apk", runtimeSize);
    source("core-1.0.raw", coreSize);
    source("music-1.0.raw", musicSize);
    // One byte more than in 1.0 changes the seed as well as the size, because the names of both
    // versions are equally long.
    source("runtime-1.1.apk", runtimeSize + 1);
    source("core-1.1.raw", coreSize + 1);
    source("music-1.1.raw", musicSize + 1);
    const tools::GameDescription baseline{
        "1.0",
        m_root / "sources" / "runtime-1.0.apk",
        {{"Full",
          tools::PackageKind::Installer,
          {bundle("core", "1.0", "core-1.0.raw"), bundle("music", "1.0", "music-1.0.raw")}}}};
    const auto done = install(pack(baseline, "baseline") / "Full");
    EXPECT_EQ(done->message(), completedText());
    const tools::GameDescription update{
        "1.1",
        m_root / "sources" / "runtime-1.1.apk",
        {{"Full 1.1",
          tools::PackageKind::Installer,
          {bundle("core", "1.1", "core-1.1.raw"), bundle("music", "1.1", "music-1.1.raw")}}}};
    // The update is packed but not installed, so the device still holds game 1.0 when the test
    // begins its own run.
    return pack(update, "update") / "Full 1.1";
}

Tree FaultTest::tree(const fs::path& directory) {
    Tree found;
    if (!fs::exists(directory)) {
        return found;
    }
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const auto relative = fs::relative(entry.path(), directory).string();
        if (entry.is_directory()) {
            // Directories get a key with a trailing slash and no content, such as "Assets/" beside
            // "Assets/core", so a comparison also notices an empty directory that appears or
            // vanishes.
            found[relative + "/"] = "";
        } else {
            found[relative] = readFile(entry.path());
        }
    }
    return found;
}

void FaultTest::expectDeviceUnchanged(const Tree& before) {
    const Tree after = filesTree();
    EXPECT_FALSE(fs::exists(files() / "Install")) << "the temporary directory is left behind";
    EXPECT_EQ(after.size(), before.size()) << "files appeared or vanished";
    // This pass finds what vanished or changed, the next one what appeared. Failures name just the
    // path, since the contents can be megabytes long, and the loops go on to report every
    // difference.
    for (const auto& [path, content] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << path << " vanished";
        } else if (found->second != content) {
            ADD_FAILURE() << path << " changed";
        }
    }
    for (const auto& [path, content] : after) {
        if (!before.contains(path)) {
            ADD_FAILURE() << path << " appeared";
        }
    }
}

}  // namespace installer::testing
