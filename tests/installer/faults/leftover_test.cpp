// What a killed run leaves behind is cleared by the next one: the temporary file of a save that
// never reached its rename, and the temporary directory of an extraction.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver_fixture.h"
#include "fault_fixture.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

class LeftoverTest : public FaultTest {};

TEST_F(LeftoverTest, TheNextInstallLeavesTheDeviceAsACleanInstallWould) {
    const auto update = installBaselineAndPackUpdate(20'000, 100'000, 30'000);
    const auto clean = root() / "clean";
    fs::copy(files(), clean, fs::copy_options::recursive);
    install(update);
    const Tree expected = filesTree();
    fs::remove_all(files());
    fs::copy(clean, files(), fs::copy_options::recursive);

    // A run killed while saving, and one killed while extracting, by processes long gone.
    writeFile(files() / "Version.json.tmp.999999999.0", R"({"m_version":"1.1","m_bun)");
    writeFile(files() / "Version.json.tmp.999999998.3", "");
    writeFile(files() / "Install" / "Assets" / "core", "half a core");
    writeFile(files() / "Install" / "Game.apk", "half a runtime");
    const auto run = install(update);
    EXPECT_EQ(run->message(), completedText());
    EXPECT_EQ(filesTree(), expected);
}

}  // namespace
}  // namespace installer::testing
