// The fault tests' fixture: a temporary root with source files, games packed by the packer, and
// a simulated device on which each start of an installer package is one session, as the app
// would run: fresh process state, the real desktop services of that package, the device's
// bridge, and a scripted screen stepped frame by frame on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "hosts/device_simulator.h"
#include "installer/installer_gui.h"
#include "scripted_gui.h"
#include "tools/game_description.h"

namespace engine {
class HostJavaInterop;
class ScopedServices;
}  // namespace engine

namespace installer::testing {

// One start of an installer package on the device.
class Session {
public:
    Session(const std::filesystem::path& deviceDir, const std::filesystem::path& package,
            hosts::PermissionBehaviour permissions);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts Installer::Load and steps until no routine runs.
    void load();
    void pressInstall();
    // Steps until no routine runs, at most `limit` frames; false when something still runs.
    bool runToEnd(int limit = 100'000'000);

    ScriptedGui& gui() { return *m_gui; }
    hosts::DeviceSimulator& device() { return *m_device; }
    std::string message() const;
    std::string state() const;
    std::vector<std::string> logRecords() const { return m_log->records(); }

private:
    std::unique_ptr<hosts::DeviceSimulator> m_device;
    std::shared_ptr<engine::HostJavaInterop> m_java;
    std::shared_ptr<engine::ExceptionLog> m_log;
    std::unique_ptr<engine::ScopedServices> m_services;
    std::unique_ptr<ScriptedGui> m_gui;
};

// Relative path to content, every regular file under a directory.
using Tree = std::map<std::string, std::string>;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A source file of pseudo-random text, made once per name; gives its content.
    std::string source(const std::string& name, std::size_t size);
    tools::BundleSource bundle(const std::string& name, const std::string& version,
                               const std::string& file, const std::string& minVersion = "");
    // Packs the game under root/output; gives that directory.
    std::filesystem::path pack(const tools::GameDescription& game, const std::string& output);

    std::unique_ptr<Session> session(
        const std::filesystem::path& package,
        hosts::PermissionBehaviour permissions = hosts::PermissionBehaviour::Granted);
    // Loads the package and presses Install; gives the session for a look at its screen.
    std::unique_ptr<Session> install(const std::filesystem::path& package);

    // Game 1.0 in one package "Full": runtime, core and music, installed on the device. Then
    // game 1.1 packed as "Full 1.1", every piece newer; gives that package.
    std::filesystem::path installBaselineAndPackUpdate(std::size_t runtimeSize,
                                                       std::size_t coreSize, std::size_t musicSize);

    std::filesystem::path deviceDir() const { return m_root / "device"; }
    std::filesystem::path files() const { return deviceDir() / "files"; }
    std::filesystem::path installLog() const { return deviceDir() / "installed" / "install.log"; }
    std::filesystem::path root() const { return m_root; }
    Tree filesTree() const { return tree(files()); }
    static Tree tree(const std::filesystem::path& directory);

    // The device after a failed run: as it was before, byte for byte, and no temporary left.
    void expectDeviceUnchanged(const Tree& before);

    std::filesystem::path m_root;
    std::map<std::string, std::string> m_sources;
};

const std::string& completedText();
std::string readyText(const std::string& requiredSpace);

}  // namespace installer::testing
