/*
 * Builds the surroundings of a driver test: JSON texts for the package and the installed record,
 * files in a temporary directory, and scripted services registered for the length of one test. The
 * set-up comes first, since the other helpers use its paths and services. A test then describes
 * the package and the installed game, starts the load and steps the screen until it settles. The
 * tear-down removes all this and resets the process state.
 */
#include "driver_fixture.h"

#include <fstream>
#include <random>
#include <sstream>

#include "brisk/text/utf.h"
#include "engine/culture.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace installer::testing {

namespace {

// Escapes quotes and backslashes only, so the text must hold no control characters, which JSON
// does not allow raw in a string. The text a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string bundleJson(const BundleSpec& bundle) {
    return "{\"m_name\":" + quoted(bundle.name) + ",\"m_version\":" + quoted(bundle.version) +
           ",\"m_minVersion\":" + quoted(bundle.minVersion) +
           ",\"m_size\":" + std::to_string(bundle.size) + "}";
}

std::string packageObject(const PackageSpec& package) {
    std::string out = "{\"m_type\":" + std::to_string(package.type) +
                      ",\"m_name\":" + quoted(package.name) + ",\"m_bundles\":[";
    for (std::size_t i = 0; i < package.bundles.size(); ++i) {
        // The comma goes before each bundle but the first, so an empty list gives [].
        out += (i ? "," : "") + bundleJson(package.bundles[i]);
    }
    return out + "]}";
}

}  // namespace

std::string packageJson(const std::string& version, std::int64_t runtimeSize,
                        const PackageSpec& current, const std::vector<PackageSpec>& packages) {
    // `current` is not added to the list here; a caller who wants it there puts it in `packages`
    // as well.
    std::string out = "{\"m_version\":" + quoted(version) + ",\"m_installerPackages\":[";
    for (std::size_t i = 0; i < packages.size(); ++i) {
        out += (i ? "," : "") + packageObject(packages[i]);
    }
    return out + "],\"m_currentPackage\":" + packageObject(current) +
           ",\"m_runtimeSize\":" + std::to_string(runtimeSize) + "}";
}

std::string recordJson(const std::string& version, const std::vector<InstalledSpec>& bundles,
                       bool installing) {
    std::string out = "{\"m_version\":" + quoted(version) + ",\"m_bundles\":[";
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        // The std::string is needed because two character pointers cannot be added.
        out += std::string(i ? "," : "") + "{\"m_version\":" + quoted(bundles[i].version) +
               ",\"m_name\":" + quoted(bundles[i].name) + "}";
    }
    return out + "],\"m_installing\":" + (installing ? "true" : "false") + "}";
}

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content can be read back as
    // soon as this returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string utf8(const std::u16string& text) {
    return brisk::text::toUtf8(text);
}

void DriverTest::SetUp() {
    std::random_device random;
    // Two random numbers keep tests that run at the same time out of each other's directories.
    m_root = std::filesystem::temp_directory_path() /
             ("gi-driver-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(gamePath());
    std::filesystem::create_directories(streamingPath());

    m_bridge = std::make_shared<ScriptedBridge>(gamePath());
    m_java = std::make_shared<engine::HostJavaInterop>();
    m_java->registerClass(std::string(FileUtils::BridgeClass), m_bridge);
    m_resources = std::make_shared<ScriptedResources>(streamingPath());
    m_recompressor = std::make_shared<ScriptedRecompressor>();
    m_writer = std::make_shared<ScriptedFileWriter>();
    m_log = engine::ExceptionLog::capturing();
    // The fixture keeps its own pointers to these services, so a test can still script and inspect
    // them after the set is moved into the registration.
    engine::Services services;
    services.resources = m_resources;
    services.recompressor = m_recompressor;
    services.fileWriter = m_writer;
    services.java = m_java;
    services.log = m_log;
    services.waker = m_waker;
    m_services = std::make_unique<engine::ScopedServices>(std::move(services));

    // Reset before and after each test, since this state outlives the fixture object.
    resetProcessState();
    // A fixed culture keeps the results from depending on the machine's own.
    engine::setCurrentCulture("en-US");
    m_gui = std::make_unique<ScriptedGui>();
}

void DriverTest::TearDown() {
    // The screen goes first, while the services it may use are still registered.
    m_gui.reset();
    m_bridge->dropPending();
    m_services.reset();
    resetProcessState();
    // With an error code, a failed clean-up does not throw and so does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void DriverTest::setPackage(const std::string& version, std::int64_t runtimeSize,
                            const PackageSpec& current, std::vector<PackageSpec> others) {
    // `others` is a copy, so the caller's list stays as it was. A current package P with others A
    // and B is listed as P, A, B.
    others.insert(others.begin(), current);
    m_resources->setText(u"Package",
                         brisk::text::fromUtf8(packageJson(version, runtimeSize, current, others)));
}

void DriverTest::setInstalled(const std::string& version, const std::vector<InstalledSpec>& bundles,
                              bool installing, bool withRuntime) {
    writeFile(recordPath(), recordJson(version, bundles, installing));
    if (withRuntime) {
        writeFile(gamePath() / "Game.apk", "old runtime");
    }
    // The "old" text lets a test tell a file that was replaced from one that was left. Files
    // written by an earlier call are not removed.
    for (const auto& bundle : bundles) {
        writeFile(assetsPath() / bundle.name, "old " + bundle.name);
    }
}

void DriverTest::startLoad() {
    m_gui->Start(Installer::Load(*m_gui));
}

void DriverTest::settle(int limit) {
    // Waits for the count of running routines to reach zero, so routines other than the load are
    // waited for too.
    m_gui->stepUntil([this] { return m_gui->running() == 0; }, limit);
}

}  // namespace installer::testing
