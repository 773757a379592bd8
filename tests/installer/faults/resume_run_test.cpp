// An install run killed while it extracts leaves its bundle files for the next run, which resumes
// them: only what the kill left missing is extracted again, and the game ends byte for byte as a
// clean install leaves it. Every other leftover is removed as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "child_process.h"
#include "driver_fixture.h"
#include "fault_fixture.h"
#include "installer/installer.h"
#include "installer/resumable_extraction.h"
#include "tools/game_packer.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

// Installs over a partly extracted core bundle and checks two things: that the finished files
// equal a clean install's, and how much earlier work was counted as kept. The fixture packs one
// game, installs it once to learn the expected tree, then wipes the device. The first test makes
// its leftover by killing a child process; the second writes leftovers and their record by hand,
// one state per case. Both read Installer::KeptProgress() after the run it describes.
constexpr std::uint32_t kFrame = 64u << 10;

class ResumeRunTest : public FaultTest {
protected:
    // One package "Resume" of game 1.0: a runtime and a core of many frames.
    fs::path packGame(std::size_t coreSize) {
        source("runtime.apk", 20'000);
        source("core.raw", coreSize);
        const tools::GameDescription game{
            "1.0",
            m_root / "sources" / "runtime.apk",
            {{"Resume", tools::PackageKind::Installer, {bundle("core", "1.0", "core.raw")}}}};
        tools::packGame(game, m_root / "packed", {3, true, kFrame}, {});
        return m_root / "packed" / "Resume";
    }
    fs::path leftover() const { return files() / "Install" / "Assets" / "core"; }
    fs::path streamed(const fs::path& package) const { return package / "StreamingAssets"; }

    // The device as a clean install leaves it, kept aside, and the device emptied again.
    Tree cleanInstall(const fs::path& package) {
        EXPECT_EQ(install(package)->message(), completedText());
        const Tree clean = filesTree();
        fs::remove_all(deviceDir());
        return clean;
    }
};

// Gives 0 when stat fails, so polling may begin before the file exists, and a missing file fails
// the size assertion in the kill test.
std::uintmax_t sizeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

TEST_F(ResumeRunTest, AfterAKillTheNextRunExtractsOnlyWhatIsMissing) {
    const fs::path package = packGame(512 * std::size_t{kFrame});
    const Tree clean = cleanInstall(package);
    // Killed once the writer, which appends frames in order, is half way.
    PausingChild child([&](const Pause& pause) {
        Session run(deviceDir(), package, hosts::PermissionBehaviour::Granted);
        run.load();
        Installer::Install(run.gui());
        // Also stops when nothing is running any more, so an install that ends early does not
        // leave the loop waiting for a size it will not reach.
        run.gui().stepUntil(
            [&] { return sizeOf(leftover()) >= 256 * kFrame || run.gui().running() == 0; },
            100'000'000);
        // The session is still in scope here, so SIGKILL ends the process without running its
        // destructor and the half-written file stays as it is.
        pause();
        return std::vector<std::string>{};
    });
    ASSERT_TRUE(child.waitUntilPaused());
    child.kill();
    EXPECT_EQ(child.finish().exitCode, 128 + SIGKILL);
    ASSERT_GE(sizeOf(leftover()), 256u * kFrame) << "the run was killed before half its frames";

    const auto rerun = install(package);
    EXPECT_EQ(rerun->message(), completedText());
    EXPECT_EQ(filesTree(), clean);
    // What the kill left (at least half the core) counted as done, not as this run's speed.
    const double coreShare = static_cast<double>(512 * kFrame) / (512 * kFrame + 20'000);
    // The core is 33,554,432 of 33,574,432 bytes, a share of about 0.9994, so half of it kept
    // means at least about 0.4997. The small tolerance absorbs rounding.
    EXPECT_GE(Installer::KeptProgress(), 0.5 * coreShare - 1e-6);
}

TEST_F(ResumeRunTest, KeepsOnlyABundleFileThatItsBundleCanResume) {
    const fs::path package = packGame(16 * std::size_t{kFrame});
    const Tree clean = cleanInstall(package);
    // 458,757 of 1,048,576 bytes: seven whole frames and 5 bytes of the eighth, so the leftover
    // ends inside a frame.
    const std::string half = m_sources.at("core.raw").substr(0, 7 * kFrame + 5);
    struct Case {
        std::string what;
        std::function<void()> leave;
        bool kept;
    };
    const Case cases[] = {
        {"half the core, recorded",
         [&] {
             writeFile(leftover(), half);
             recordResumable(files() / "Install", {u"core"}, streamed(package));
         },
         true},
        {"half the core, recorded for other content",
         [&] {
             writeFile(leftover(), half);
             // The line names the right bundle, but its first field was not computed from this
             // package, so a matching name alone must not be enough.
             writeFile(files() / "Install" / "Resume", "0123456789abcdef core\n");
         },
         false},
        {"half the core, recorded after another bundle's line",
         [&] {
             writeFile(leftover(), half);
             recordResumable(files() / "Install", {u"core"}, streamed(package));
             // readFile runs before writeFile replaces the file, so the genuine line survives as
             // the second one and has to be found there.
             writeFile(files() / "Install" / "Resume",
                       "0123456789abcdef other\n" + readFile(files() / "Install" / "Resume"));
         },
         true},
        {"half the core, its record's line cut short by a kill",
         [&] {
             writeFile(leftover(), half);
             recordResumable(files() / "Install", {u"core"}, streamed(package));
             fs::resize_file(files() / "Install" / "Resume",
                             fs::file_size(files() / "Install" / "Resume") - 1);
         },
         false},
        {"half the core, no record", [&] { writeFile(leftover(), half); }, false},
        {"a directory in the core's place",
         [&] {
             fs::create_directories(leftover());
             recordResumable(files() / "Install", {u"core"}, streamed(package));
         },
         false},
        {"a bundle this package does not carry, and the runtime",
         [&] {
             // Recorded in the usual way, yet of no use to this package; the runtime leftover must
             // not count as kept either.
             writeFile(files() / "Install" / "Assets" / "other", half);
             recordResumable(files() / "Install", {u"other"}, streamed(package));
             writeFile(files() / "Install" / "Game.apk", "half a runtime");
         },
         false},
        {"a link in the temporary directory's place",
         [&] {
             fs::create_directories(root() / "elsewhere");
             writeFile(root() / "elsewhere" / "keep", "not the installer's");
             fs::create_directories(files());
             fs::create_directory_symlink(root() / "elsewhere", files() / "Install");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case ends with a completed install, which would get in the way of this case's
        // leftover.
        fs::remove_all(deviceDir());
        c.leave();
        const auto run = install(package);
        EXPECT_EQ(run->message(), completedText());
        EXPECT_EQ(filesTree(), clean);
        // The first case keeps something and the second must report zero, so the value has to
        // belong to the latest run.
        EXPECT_EQ(Installer::KeptProgress() > 0.0f, c.kept);
    }
    // Shows that installing over the link neither deleted the file behind it nor added anything
    // next to it.
    EXPECT_EQ(tree(root() / "elsewhere"), (Tree{{"keep", "not the installer's"}}));
}

}  // namespace
}  // namespace installer::testing
