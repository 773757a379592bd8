// A device for the installer state under a fuzzer: a temporary directory holding the game
// directory (reported by a stand-in of the bridge class) and an installer package directory read
// by the desktop resources. Made once per process; each input gets a fresh capturing log.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/desktop/package_resources.h"
#include "engine/java_interop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"
#include "support/fuzz_check.h"
#include "support/fuzz_files.h"

namespace fuzz {

namespace fs = std::filesystem;

// The bridge class as far as the state needs it: the external files directory.
class FilesDirBridge final : public engine::IJavaClass {
public:
    explicit FilesDirBridge(fs::path filesDir) : m_filesDir(std::move(filesDir)) {}
    std::optional<std::string> callStaticString(std::string_view method,
                                                std::vector<engine::JavaArgument>) override {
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

class BridgeInterop final : public engine::IJavaInterop {
public:
    explicit BridgeInterop(std::shared_ptr<engine::IJavaClass> bridge)
        : m_bridge(std::move(bridge)) {}
    std::shared_ptr<engine::IJavaClass> findClass(std::string_view fullName) override {
        if (fullName != installer::FileUtils::BridgeClass) {
            throw engine::JavaError("no such class: " + std::string(fullName));
        }
        return m_bridge;
    }

private:
    std::shared_ptr<engine::IJavaClass> m_bridge;
};

class FuzzDevice {
public:
    static FuzzDevice& instance() {
        static FuzzDevice device;
        return device;
    }

    fs::path gameDir() const { return m_root / "files"; }
    fs::path assetsDir() const { return gameDir() / "Assets"; }
    fs::path packageDir() const { return m_root / "package"; }
    engine::desktop::PackageResources& resources() { return *m_resources; }

    // A new capturing log for the next input, so its records are that input's only.
    std::shared_ptr<engine::ExceptionLog> freshLog() {
        engine::services().log = engine::ExceptionLog::capturing();
        return engine::services().log;
    }

    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;

private:
    FuzzDevice() : m_root(makeTemporaryDirectory("gi-fuzz-device")) {
        fs::create_directories(assetsDir());
        fs::create_directories(packageDir());
        m_resources = std::make_shared<engine::desktop::PackageResources>(packageDir());
        engine::Services services;
        services.resources = m_resources;
        services.java =
            std::make_shared<BridgeInterop>(std::make_shared<FilesDirBridge>(gameDir()));
        services.log = engine::ExceptionLog::capturing();
        m_services.emplace(std::move(services));
        installer::resetProcessState();
    }
    ~FuzzDevice() {
        m_services.reset();
        m_resources.reset();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path m_root;
    std::shared_ptr<engine::desktop::PackageResources> m_resources;
    std::optional<engine::ScopedServices> m_services;
};

}  // namespace fuzz
