// FileUtils with the desktop device simulator standing in for the phone: its files/ is the game
// directory, APKs land in installed/ with a line each in the log, and permission answers follow the
// simulator's setting on its own thread. The C++ stand-in and the Java one must behave alike.
#include "hosts/device_simulator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bridge_script.h"
#include "brisk/text/utf.h"
#include "installer/file_utils.h"
#include "installer/process_state.h"

namespace file_utils_test {

namespace {

namespace fs = std::filesystem;
using hosts::DeviceSimulator;
using hosts::PermissionBehaviour;
using installer::FileUtils;
using installer::resetProcessState;

// Runs FileUtils calls against a simulated device and compares their results with what appears on
// disk, in the install log and in a permission callback. Each TEST_P runs once per bridge backend.
// SetUp builds a simulator in a private directory, and useDevice registers its interop together
// with the capturing log; a test that needs another device destroys the first and calls useDevice
// again. TearDown forgets FileUtils' remembered state, then drops the simulator, the services and
// the directory, in that order.
class DeviceSimulatorTest : public ::testing::TestWithParam<hosts::BridgeBackend> {
protected:
    void SetUp() override {
        if (GetParam() == hosts::BridgeBackend::Jni) {
            if (auto reason = hosts::jniBridgeUnavailable()) {
                GTEST_SKIP() << *reason;
            }
        }
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name contains a slash, which would otherwise add a directory
        // level. The process id in the path keeps parallel runs apart.
        std::replace(name.begin(), name.end(), '/', '_');
        root = fs::temp_directory_path() /
               ("gi_device_simulator_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        simulator = std::make_unique<DeviceSimulator>(root / "device", PermissionBehaviour::Granted,
                                                      GetParam());
        simulator->setPermissionDelay(std::chrono::milliseconds(1));
        useDevice(*simulator);
    }
    void TearDown() override {
        resetProcessState();
        simulator.reset();
        services.reset();
        // root is still empty when SetUp skipped the test, since TearDown runs after a skip too.
        if (!root.empty()) {
            fs::remove_all(root);
        }
    }

    // FileUtils asks this device's bridge from now on, with nothing remembered.
    void useDevice(const DeviceSimulator& device) {
        // Ends the old registration first; plain assignment would construct the new ScopedServices
        // before destroying the old one.
        services.reset();
        services =
            std::make_unique<engine::ScopedServices>(bridgeServices(device.javaInterop(), log));
        resetProcessState();
    }

    // Gives an empty string when there is no log file, because an unopened stream adds nothing to
    // text.
    std::string installLog() const {
        std::ifstream in(simulator->installLog());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    std::shared_ptr<engine::ExceptionLog> log = engine::ExceptionLog::capturing();
    std::unique_ptr<DeviceSimulator> simulator;
    std::unique_ptr<engine::ScopedServices> services;
};

TEST_P(DeviceSimulatorTest, TheGameDirectoryIsFiles) {
    EXPECT_TRUE(fs::is_directory(root / "device" / "files"));
    EXPECT_TRUE(fs::is_directory(root / "device" / "installed"));
    EXPECT_EQ(FileUtils::GamePath(), brisk::text::fromUtf8(simulator->filesDir().string()));
    EXPECT_EQ(FileUtils::AssetsPath(),
              brisk::text::fromUtf8((simulator->filesDir() / "Assets").string()));
    EXPECT_TRUE(fs::is_directory(simulator->filesDir() / "Assets"));
}

// The bridge reports an absolute directory, which FileUtils requires, even for a device that was
// given relative to the working directory.
TEST_P(DeviceSimulatorTest, ARelativeDeviceGivesAnAbsoluteGamePath) {
    simulator.reset();  // the JVM's bridge serves one device at a time
    const fs::path saved = fs::current_path();
    fs::current_path(root);
    auto relative =
        std::make_unique<DeviceSimulator>("relative", PermissionBehaviour::Granted, GetParam());
    // Restored before FileUtils is asked, so a path resolved only at the time of the call would
    // come out under the wrong directory and fail the check.
    fs::current_path(saved);
    useDevice(*relative);
    EXPECT_EQ(FileUtils::GamePath(), brisk::text::fromUtf8((root / "relative" / "files").string()));
    EXPECT_TRUE(fs::is_directory(root / "relative" / "installed"));
}

TEST_P(DeviceSimulatorTest, AnInstalledApkIsCopiedAndLogged) {
    const auto apk = simulator->filesDir() / "Game.apk";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the install reads it.
    std::ofstream(apk, std::ios::binary) << "runtime bytes";
    EXPECT_TRUE(FileUtils::InstallAPK(u"Game.apk"));
    std::ifstream copied(simulator->installedDir() / "Game.apk", std::ios::binary);
    std::stringstream bytes;
    bytes << copied.rdbuf();
    EXPECT_EQ(bytes.str(), "runtime bytes");
    EXPECT_TRUE(fs::exists(apk));

    // Two ways to be refused: a file that does not exist below the game directory, and a relative
    // path. The latter goes straight to the bridge because InstallAPK would join it to the game
    // directory first.
    EXPECT_FALSE(FileUtils::InstallAPK(u"Install", u"Game.apk"));
    EXPECT_FALSE(
        simulator->bridgeClass()->callStaticBool("installGame", {std::string("Game.apk")}));
    EXPECT_EQ(installLog(), "installed " + apk.string() + "\nrefused " +
                                (simulator->filesDir() / "Install" / "Game.apk").string() +
                                ": no such file\nrefused Game.apk: not an absolute path\n");
    // A refusal is a false result, not a Java exception, so the exception log stays empty.
    EXPECT_TRUE(log->records().empty());
}

TEST_P(DeviceSimulatorTest, PermissionAnswersFollowTheSetting) {
    // started is what RequestPermissions returns, completes tells whether the callback runs, and
    // granted is its argument. Never is true, false, false: the request is accepted but no answer
    // comes. Granted is tried again after Denied to show that an earlier answer does not stick.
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

TEST_P(DeviceSimulatorTest, DestroyedWithAPendingAnswerCancelsIt) {
    // Long enough that neither request is answered during the test, so a count of 0 after the
    // reset means cancelled answers and not answers given early.
    simulator->setPermissionDelay(std::chrono::hours(1));
    CompletionProbe probe;
    EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    auto bridge = simulator->bridgeClass();
    simulator.reset();  // returns at once: the hour is not waited out
    EXPECT_EQ(probe.calls(), 0);
    // The interop still holds the class; a request now fails as a Java call would.
    EXPECT_FALSE(FileUtils::RequestPermissions(probe.callback()));
    // Being record 0, it also shows that the two accepted requests logged nothing; at() throws if
    // the log is empty.
    EXPECT_NE(log->records().at(0).find("IllegalStateException"), std::string::npos);
    if (GetParam() == hosts::BridgeBackend::Host) {
        // The C++ stand-in's other calls keep working on the directory; the Java one has left
        // the bridge.
        EXPECT_TRUE(bridge->callStaticString("getExternalFilesPath", {}).has_value());
    }
}

TEST(PermissionBehaviourNames, RoundTripAndRejectOthers) {
    for (auto behaviour : {PermissionBehaviour::Granted, PermissionBehaviour::Denied,
                           PermissionBehaviour::Refused, PermissionBehaviour::Never}) {
        EXPECT_EQ(hosts::permissionBehaviourFromName(hosts::permissionBehaviourName(behaviour)),
                  behaviour);
    }
    // Pins one spelling, since the round trip alone would pass with any set of distinct names.
    EXPECT_EQ(hosts::permissionBehaviourName(PermissionBehaviour::Denied), "denied");
    for (std::string_view bad : {"", "Granted", "yes", "granted "}) {
        EXPECT_EQ(hosts::permissionBehaviourFromName(bad), std::nullopt) << bad;
    }
}

TEST_P(DeviceSimulatorTest, ManyRequestsAreAnsweredInTurn) {
    CompletionProbe probe;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    }
    // All twenty callbacks write to the one probe, so waiting for the last also keeps it alive
    // until none is left to run.
    ASSERT_TRUE(probe.waitForCalls(20));
    EXPECT_TRUE(probe.granted());
}

// The Jni half skips itself in SetUp where its bridge is unavailable; the lambda makes the
// backend's name the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Bridges, DeviceSimulatorTest,
                         ::testing::Values(hosts::BridgeBackend::Host, hosts::BridgeBackend::Jni),
                         [](const auto& backend) {
                             return std::string(hosts::bridgeBackendName(backend.param));
                         });

}  // namespace

}  // namespace file_utils_test
