// The driver's test fixture: a temporary device (the game directory and a package's streaming
// assets), the scripted services registered for the test, and helpers that write the package
// description and the installed-game record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame_waker.h"
#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "scripted_gui.h"
#include "scripted_services.h"

namespace installer::testing {

struct BundleSpec {
    std::string name;
    std::string version;
    std::string minVersion;
    std::int64_t size = 0;
};

struct PackageSpec {
    std::string name;
    int type = 0;  // 0 installer, 1 update
    std::vector<BundleSpec> bundles;
};

struct InstalledSpec {
    std::string name;
    std::string version;
};

// The JSON documents as the packer and the installer write them.
std::string packageJson(const std::string& version, std::int64_t runtimeSize,
                        const PackageSpec& current, const std::vector<PackageSpec>& packages);
std::string recordJson(const std::string& version, const std::vector<InstalledSpec>& bundles,
                       bool installing);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string utf8(const std::u16string& text);

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // This package's description (its package is listed among all packages as well, first).
    void setPackage(const std::string& version, std::int64_t runtimeSize,
                    const PackageSpec& current, std::vector<PackageSpec> others = {});
    // The installed-game record, with Game.apk and the listed bundle files present.
    void setInstalled(const std::string& version, const std::vector<InstalledSpec>& bundles,
                      bool installing = false, bool withRuntime = true);

    // Starts Installer::Load on the screen (its first step runs at once).
    void startLoad();
    // Steps until no routine runs any more.
    void settle(int limit = 1000);

    std::filesystem::path gamePath() const { return m_root / "device" / "files"; }
    std::filesystem::path assetsPath() const { return gamePath() / "Assets"; }
    std::filesystem::path installPath() const { return gamePath() / "Install"; }
    std::filesystem::path streamingPath() const { return m_root / "package" / "StreamingAssets"; }
    std::filesystem::path recordPath() const { return gamePath() / "Version.json"; }
    std::filesystem::path root() const { return m_root; }
    std::vector<std::string> logRecords() const { return m_log->records(); }

    std::filesystem::path m_root;
    std::shared_ptr<ScriptedBridge> m_bridge;
    std::shared_ptr<engine::HostJavaInterop> m_java;
    std::shared_ptr<ScriptedResources> m_resources;
    std::shared_ptr<ScriptedRecompressor> m_recompressor;
    std::shared_ptr<ScriptedFileWriter> m_writer;
    std::shared_ptr<engine::ExceptionLog> m_log;
    // What background work wakes (the frame loop's waker in a host).
    std::shared_ptr<engine::FrameWaker> m_waker = std::make_shared<engine::FrameWaker>();
    std::unique_ptr<engine::ScopedServices> m_services;
    std::unique_ptr<ScriptedGui> m_gui;
};

}  // namespace installer::testing
