// A run that would write more than the device's storage has free stops before it writes
// anything, names both figures, and leaves Install pressable for when space has been freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "driver_fixture.h"
#include "fault_fixture.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

class FreeSpaceTest : public FaultTest {};

// The figure the ready text asks for.
std::string requiredSpace(const std::string& readyMessage) {
    const std::string label = "Free storage space required: ";
    const auto start = readyMessage.find(label) + label.size();
    return readyMessage.substr(start, readyMessage.find('\n', start) - start);
}

TEST_F(FreeSpaceTest, ARunThatDoesNotFitWritesNothingAndLeavesInstallPressable) {
    const auto update = installBaselineAndPackUpdate(10'000, 50'000, 20'000);
    // A runtime of 1 EiB fits on no device.
    auto description = nlohmann::json::parse(readFile(update / "Package.json"));
    description["m_runtimeSize"] = std::int64_t{1} << 60;
    writeFile(update / "Package.json", description.dump());
    const Tree before = filesTree();

    auto run = session(update);
    run->load();
    ASSERT_EQ(run->state(), "ReadyToInstall");
    const std::string needed = requiredSpace(run->message());
    for (int press = 0; press < 2; ++press) {
        run->pressInstall();
        const std::string message = run->message();
        EXPECT_EQ(message.rfind("Error:\nNot enough free storage space: the installation needs " +
                                    needed + ", the device has ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(" free.\nFree some space, then press 'Install' again."),
                  std::string::npos)
            << message;
        EXPECT_EQ(run->state(), "ReadyToInstall") << "Install stays pressable";
        EXPECT_EQ(filesTree(), before) << "nothing is written";
    }
    run.reset();
    expectDeviceUnchanged(before);
}

}  // namespace
}  // namespace installer::testing
