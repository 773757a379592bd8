// A temporary device directory for the installer state: a scripted bridge class that reports the
// game directory, a scripted resource set that holds the package description, and a capturing
// exception log. Each test starts from a fresh state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/desktop/threaded_file_writer.h"
#include "engine/java_interop.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/installer_info.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "installer/records_json.h"

namespace installer::test {

namespace fs = std::filesystem;

// The bridge class as far as the state needs it: the external files directory.
class ScriptedBridge : public engine::IJavaClass {
public:
    // Keeps the path as given and does not look at the disk. The fixture passes gameDir() before
    // that directory exists, because SetUp creates the device directory alone.
    explicit ScriptedBridge(fs::path filesDir) : m_filesDir(std::move(filesDir)) {}
    std::optional<std::string> callStaticString(std::string_view method,
                                                std::vector<engine::JavaArgument>) override {
        // An unexpected method name raises JavaError instead of returning an empty result, so a
        // new bridge call in the state code cannot go unnoticed here.
        if (method != "getExternalFilesPath") {
            throw engine::JavaError("no such method: " + std::string(method));
        }
        return m_filesDir.string();
    }
    bool callStaticBool(std::string_view method, std::vector<engine::JavaArgument>) override {
        throw engine::JavaError("no such method: " + std::string(method));
    }

private:
    fs::path m_filesDir;
};

class ScriptedInterop : public engine::IJavaInterop {
public:
    explicit ScriptedInterop(std::shared_ptr<engine::IJavaClass> bridge)
        : m_bridge(std::move(bridge)) {}
    std::shared_ptr<engine::IJavaClass> findClass(std::string_view fullName) override {
        // The lookup compares the whole name with FileUtils::BridgeClass, so the fixture follows
        // that constant when it changes.
        if (fullName != FileUtils::BridgeClass) {
            throw engine::JavaError("no such class: " + std::string(fullName));
        }
        return m_bridge;
    }

private:
    std::shared_ptr<engine::IJavaClass> m_bridge;
};

// Text resources by name; "Package" is the only one the state asks for.
class ScriptedResources : public engine::IResources {
public:
    // Empty until setDescription() or setDescriptionText() fills it; until then loadText() answers
    // nullopt, as for a package without a description.
    std::optional<std::u16string> package;
    // While set, loadText() throws for whatever name is asked, before it looks at `package`. A
    // test can switch it on and off between calls.
    bool failing = false;

    std::optional<std::u16string> loadText(std::u16string_view name) override {
        if (failing) {
            throw std::runtime_error("resource unreadable");
        }
        return name == u"Package" ? package : std::nullopt;
    }
    // Answers a null request whatever is asked, so code under test that needs an asynchronous load
    // cannot run on this fixture.
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view,
                                                       engine::AssetKind) override {
        return nullptr;
    }
    void unload(const std::shared_ptr<engine::Asset>&) override {}
    fs::path streamingAssetsPath() const override { return {}; }
};

class StateFixture : public ::testing::Test {
protected:
    // The order matters: the bridge copies the path from gameDir(), so m_deviceDir has to be set
    // first, and the process state is reset once the new services are in place.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "installer-state-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string and is read back as the directory's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_deviceDir = pattern;
        m_resources = std::make_shared<ScriptedResources>();
        m_log = engine::ExceptionLog::capturing();
        engine::Services services;
        services.resources = m_resources;
        services.java =
            std::make_shared<ScriptedInterop>(std::make_shared<ScriptedBridge>(gameDir()));
        services.log = m_log;
        services.fileWriter = std::make_shared<engine::desktop::ThreadedFileWriter>();
        m_services.emplace(std::move(services));
        resetProcessState();
    }

    // Undoes SetUp in reverse: process state first, while the services are still installed, then
    // the services, then the files. The error_code overload keeps a failed removal from throwing
    // out of the teardown.
    void TearDown() override {
        resetProcessState();
        m_services.reset();
        std::error_code ignored;
        fs::remove_all(m_deviceDir, ignored);
    }

    fs::path gameDir() const { return m_deviceDir / "files"; }
    fs::path assetsDir() const { return gameDir() / "Assets"; }
    fs::path recordPath() const { return gameDir() / "Version.json"; }
    fs::path legacyPath() const { return assetsDir() / "version.dat"; }

    // Creates missing parent directories, which is how the game directory and Assets come to
    // exist, and truncates a file already there. The temporary stream closes at the end of its
    // statement, so the bytes are written out before the function returns.
    static void writeFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that does not exist reads as an empty string, so check fs::exists() where absent and
    // empty must differ.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    void writeRecord(const std::string& json) { writeFile(recordPath(), json); }
    void writeLegacy(const std::string& text) { writeFile(legacyPath(), text); }
    void installRuntime() { writeFile(gameDir() / "Game.apk", "apk"); }
    void installBundleFiles(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            writeFile(assetsDir() / name, "bundle");
        }
    }
    // Goes through toJson(), so the state parses the description from text as it would a real
    // resource. Use setDescriptionText() for text that toJson() would not produce, such as broken
    // JSON.
    void setDescription(const InstallerInfo& info) {
        m_resources->package = brisk::text::fromUtf8(toJson(info));
    }
    void setDescriptionText(const std::string& json) {
        m_resources->package = brisk::text::fromUtf8(json);
    }

    std::vector<std::string> logged() const { return m_log->records(); }

    fs::path m_deviceDir;
    std::shared_ptr<ScriptedResources> m_resources;
    std::shared_ptr<engine::ExceptionLog> m_log;
    // Declared last and so destroyed first, should it still hold the services when the fixture
    // goes away.
    std::optional<engine::ScopedServices> m_services;
};

inline std::vector<std::u16string> names(std::initializer_list<const char16_t*> list) {
    return std::vector<std::u16string>(list.begin(), list.end());
}

}  // namespace installer::test
