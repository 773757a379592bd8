// Two installers on one device, each in its own process: the first one to start owns the game
// directory until its process ends. A second one says so and changes nothing, not even the first
// one's temporary directory; a process that dies gives the directory up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "fault_fixture.h"
#include "installer/installer.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kAnotherInstallation[] =
    "Error:\nAnother installation is running on this device. Let it finish, then start this "
    "installer again.";

class ConcurrencyTest : public FaultTest {
protected:
    // Everything but the temporary directory, where the first installer's workers still write.
    Tree outsideInstall() const {
        Tree found = filesTree();
        std::erase_if(found, [](const auto& entry) { return entry.first.starts_with("Install"); });
        return found;
    }
};

TEST_F(ConcurrencyTest, ASecondInstallerWhileTheFirstRunsChangesNothing) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 300'000);
    PausingChild first([&](const Pause& pause) {
        auto run = session(update);
        run->load();
        Installer::Install(run->gui());
        // Paused mid-run: the temporary directory is made and the extraction under way.
        run->gui().stepUntil([&] { return fs::exists(files() / "Install" / "Assets"); }, 1'000'000);
        pause();
        run->runToEnd();
        return std::vector<std::string>{run->message()};
    });
    ASSERT_TRUE(first.waitUntilPaused());
    const Tree before = outsideInstall();

    auto second = session(update);
    second->load();
    EXPECT_EQ(second->message(), kAnotherInstallation);
    EXPECT_EQ(second->state(), "Information");
    second->pressInstall();
    EXPECT_EQ(second->state(), "Information") << "Install is not offered";
    second.reset();
    EXPECT_TRUE(fs::is_directory(files() / "Install" / "Assets")) << "the first one's is kept";
    EXPECT_EQ(outsideInstall(), before);

    first.resume();
    const ChildResult result = first.finish();
    ASSERT_EQ(result.exitCode, 0) << result.failure;
    EXPECT_EQ(result.lines, std::vector<std::string>{completedText()});
    EXPECT_EQ(readFile(files() / "Version.json"),
              R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
              R"({"m_version":"1.1","m_name":"music"}],"m_installing":false})");
}

TEST_F(ConcurrencyTest, AnInstallerThatDiesGivesTheGameDirectoryUp) {
    const auto update = installBaselineAndPackUpdate(10'000, 20'000, 30'000);
    PausingChild first([&](const Pause& pause) {
        auto run = session(update);
        run->load();
        pause();
        return std::vector<std::string>{};
    });
    ASSERT_TRUE(first.waitUntilPaused());
    first.kill();
    EXPECT_EQ(first.finish().exitCode, 128 + SIGKILL);

    auto next = session(update);
    next->load();
    EXPECT_EQ(next->state(), "ReadyToInstall") << next->message();
}

}  // namespace
}  // namespace installer::testing
