// FileUtils with the desktop device simulator standing in for the phone: its files/ is the game
// directory, APKs land in installed/ with a line each in the log, and permission answers follow the
// simulator's setting on its own thread.
#include "hosts/device_simulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bridge_script.h"
#include "brisk/text/utf.h"
#include "engine/host_java_interop.h"
#include "installer/file_utils.h"
#include "installer/process_state.h"

namespace file_utils_test {

namespace {

namespace fs = std::filesystem;
using hosts::DeviceSimulator;
using hosts::PermissionBehaviour;
using installer::FileUtils;
using installer::resetProcessState;

class DeviceSimulatorTest : public ::testing::Test {
protected:
    DeviceSimulatorTest() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = fs::temp_directory_path() /
               ("gi_device_simulator_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        simulator =
            std::make_unique<DeviceSimulator>(root / "device", PermissionBehaviour::Granted);
        simulator->setPermissionDelay(std::chrono::milliseconds(1));
        simulator->registerIn(*interop);
        services = std::make_unique<engine::ScopedServices>(bridgeServices(interop, log));
        resetProcessState();
    }
    ~DeviceSimulatorTest() override {
        resetProcessState();
        simulator.reset();
        services.reset();
        fs::remove_all(root);
    }

    std::string installLog() const {
        std::ifstream in(simulator->installLog());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    std::shared_ptr<engine::HostJavaInterop> interop = std::make_shared<engine::HostJavaInterop>();
    std::shared_ptr<engine::ExceptionLog> log = engine::ExceptionLog::capturing();
    std::unique_ptr<DeviceSimulator> simulator;
    std::unique_ptr<engine::ScopedServices> services;
};

TEST_F(DeviceSimulatorTest, TheGameDirectoryIsTheDevicesFilesDirectory) {
    EXPECT_TRUE(fs::is_directory(root / "device" / "files"));
    EXPECT_TRUE(fs::is_directory(root / "device" / "installed"));
    EXPECT_EQ(FileUtils::GamePath(), brisk::text::fromUtf8(simulator->filesDir().string()));
    EXPECT_EQ(FileUtils::AssetsPath(),
              brisk::text::fromUtf8((simulator->filesDir() / "Assets").string()));
    EXPECT_TRUE(fs::is_directory(simulator->filesDir() / "Assets"));
}

// The bridge reports an absolute directory, which FileUtils requires, even for a device that was
// given relative to the working directory.
TEST_F(DeviceSimulatorTest, ADeviceGivenByARelativePathReportsAnAbsoluteGameDirectory) {
    const fs::path saved = fs::current_path();
    fs::current_path(root);
    auto relative = std::make_unique<DeviceSimulator>("relative", PermissionBehaviour::Granted);
    fs::current_path(saved);
    relative->registerIn(*interop);
    resetProcessState();
    EXPECT_EQ(FileUtils::GamePath(), brisk::text::fromUtf8((root / "relative" / "files").string()));
    EXPECT_TRUE(fs::is_directory(root / "relative" / "installed"));
}

TEST_F(DeviceSimulatorTest, AnInstalledApkIsCopiedAndLogged) {
    const auto apk = simulator->filesDir() / "Game.apk";
    std::ofstream(apk, std::ios::binary) << "runtime bytes";
    EXPECT_TRUE(FileUtils::InstallAPK(u"Game.apk"));
    std::ifstream copied(simulator->installedDir() / "Game.apk", std::ios::binary);
    std::stringstream bytes;
    bytes << copied.rdbuf();
    EXPECT_EQ(bytes.str(), "runtime bytes");
    EXPECT_TRUE(fs::exists(apk));

    EXPECT_FALSE(FileUtils::InstallAPK(u"Install", u"Game.apk"));
    EXPECT_FALSE(
        simulator->bridgeClass()->callStaticBool("installGame", {std::string("Game.apk")}));
    EXPECT_EQ(installLog(), "installed " + apk.string() + "\nrefused " +
                                (simulator->filesDir() / "Install" / "Game.apk").string() +
                                ": no such file\nrefused Game.apk: not an absolute path\n");
    EXPECT_TRUE(log->records().empty());
}

TEST_F(DeviceSimulatorTest, PermissionAnswersFollowTheSetting) {
    struct Case {
        PermissionBehaviour behaviour;
        bool started;
        bool completes;
        bool granted;
    };
    const std::vector<Case> cases{
        {PermissionBehaviour::Granted, true, true, true},
        {PermissionBehaviour::Denied, true, true, false},
        {PermissionBehaviour::Granted, true, true, true},
        {PermissionBehaviour::Refused, false, false, false},
        {PermissionBehaviour::Never, true, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        simulator->setPermissionBehaviour(c.behaviour);
        CompletionProbe probe;
        EXPECT_EQ(FileUtils::RequestPermissions(probe.callback()), c.started);
        if (c.completes) {
            ASSERT_TRUE(probe.waitForCalls(1));
            EXPECT_EQ(probe.granted(), c.granted);
            EXPECT_TRUE(probe.onOtherThread());
        }
        EXPECT_EQ(probe.calls(), c.completes ? 1 : 0);
    }
    EXPECT_TRUE(log->records().empty());
}

TEST_F(DeviceSimulatorTest, ASimulatorDestroyedWithAPendingAnswerCancelsIt) {
    simulator->setPermissionDelay(std::chrono::hours(1));
    CompletionProbe probe;
    EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    auto bridge = simulator->bridgeClass();
    simulator.reset();  // returns at once: the hour is not waited out
    EXPECT_EQ(probe.calls(), 0);
    // The interop still holds the class; a request now fails as a Java call would.
    EXPECT_FALSE(FileUtils::RequestPermissions(probe.callback()));
    EXPECT_NE(log->records().at(0).find("shut down"), std::string::npos);
    // The other bridge calls keep working on the directory.
    EXPECT_TRUE(bridge->callStaticString("getExternalFilesPath", {}).has_value());
}

TEST(PermissionBehaviourNames, RoundTripAndRejectOthers) {
    for (auto behaviour : {PermissionBehaviour::Granted, PermissionBehaviour::Denied,
                           PermissionBehaviour::Refused, PermissionBehaviour::Never}) {
        EXPECT_EQ(hosts::permissionBehaviourFromName(hosts::permissionBehaviourName(behaviour)),
                  behaviour);
    }
    EXPECT_EQ(hosts::permissionBehaviourName(PermissionBehaviour::Denied), "denied");
    for (std::string_view bad : {"", "Granted", "yes", "granted "}) {
        EXPECT_EQ(hosts::permissionBehaviourFromName(bad), std::nullopt) << bad;
    }
}

TEST_F(DeviceSimulatorTest, ManyRequestsAreAnsweredInTurn) {
    CompletionProbe probe;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    }
    ASSERT_TRUE(probe.waitForCalls(20));
    EXPECT_TRUE(probe.granted());
}

}  // namespace

}  // namespace file_utils_test
