// The simulated system installer holds what it was handed whole or not at all: a hand-over that
// fails part way (here: the disk fills up during the copy) keeps the package installed before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "engine/java_interop.h"
#include "fault_fixture.h"
#include "hosts/device_simulator.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

class HandOverTest : public FaultTest {};

TEST_F(HandOverTest, AFailedCopyKeepsThePreviouslyInstalledPackage) {
    const std::string previous(1000, 'o');
    writeFile(deviceDir() / "installed" / "Game.apk", previous);
    writeFile(files() / "Game.apk", std::string(200'000, 'n'));

    const auto result = runWithFileSizeLimit(50'000, [&] {
        hosts::DeviceSimulator device(deviceDir(), hosts::PermissionBehaviour::Granted);
        try {
            device.bridgeClass()->callStaticBool("installGame", {(files() / "Game.apk").string()});
        } catch (const std::exception&) {
            return std::vector<std::string>{"failed"};
        }
        return std::vector<std::string>{"accepted"};
    });
    ASSERT_EQ(result.exitCode, 0) << result.failure;
    EXPECT_EQ(result.lines, std::vector<std::string>{"failed"});
    EXPECT_EQ(readFile(deviceDir() / "installed" / "Game.apk"), previous);
    EXPECT_EQ(tree(deviceDir() / "installed").count("Game.apk.partial"), 0u);
    EXPECT_TRUE(readFile(installLog()).starts_with("failed " + (files() / "Game.apk").string()));
}

}  // namespace
}  // namespace installer::testing
