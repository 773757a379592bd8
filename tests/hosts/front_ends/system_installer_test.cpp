// What the simulated system installer says about each APK handed to it: which one it received
// and that the game would install, a second hand-over of the same one answered as such, and a
// refusal with its reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/java_interop.h"
#include "hosts/device_simulator.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;

TEST(SystemInstaller, AnswersEveryHandOver) {
    std::string pattern = (fs::temp_directory_path() / "system-installer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    {
        DeviceSimulator device(dir, PermissionBehaviour::Granted);
        const fs::path apk = device.filesDir() / "Game.apk";
        std::ofstream(apk) << "apk";
        const auto handOver = [&device](const fs::path& path) {
            return device.bridgeClass()->callStaticBool("installGame", {path.string()});
        };
        EXPECT_EQ(device.systemInstallerReplies(), std::vector<std::string>{});
        ASSERT_TRUE(handOver(apk));
        EXPECT_EQ(device.systemInstallerReplies(),
                  std::vector<std::string>{
                      "System installer: received Game.apk; the game would now install."});
        ASSERT_TRUE(handOver(apk));
        EXPECT_FALSE(handOver(device.filesDir() / "Other.apk"));
        EXPECT_EQ(device.systemInstallerReplies(),
                  (std::vector<std::string>{
                      "System installer: received Game.apk again; the game is installed.",
                      "System installer: refused Other.apk: no such file."}));
        EXPECT_EQ(device.systemInstallerReplies(), std::vector<std::string>{});
    }
    // A device made again on the same directory answers only what comes after it.
    DeviceSimulator again(dir, PermissionBehaviour::Granted);
    EXPECT_EQ(again.systemInstallerReplies(), std::vector<std::string>{});
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace hosts
