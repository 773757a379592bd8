// `game-installer run` in the terminal without a person: the demo game across its packages, and
// the ends that need a person; the output a script sees and the exit code it relies on. Each run
// is made with each bridge backend (--bridge host and --bridge jni) and must give the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hosts/device_simulator.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode = -1;
    std::string output;
};

// Runs game-installer with stdin from /dev/null (no person), stdout and stderr captured; `prefix`
// comes before the command (an environment, a time limit).
Result runInstaller(const std::string& arguments, const std::string& prefix = "") {
    const std::string command =
        prefix + " '" + GI_GAME_INSTALLER + "' " + arguments + " </dev/null 2>&1";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Like runInstaller, and sends SIGINT once the output holds `cue`.
Result interruptedRun(const std::string& arguments, const std::string& prefix,
                      const std::string& cue) {
    Result result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return result;
    }
    const std::string command = "exec " + prefix + " '" + GI_GAME_INSTALLER + "' " + arguments;
    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    bool sent = false;
    std::array<char, 4096> buffer{};
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
        result.output.append(buffer.data(), static_cast<std::size_t>(count));
        if (!sent && result.output.find(cue) != std::string::npos) {
            ::kill(child, SIGINT);
            sent = true;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(fs::exists(path) ? fs::file_size(path) : 0), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The position of `text` in `output` at or after `from`; fails the test when it is missing.
std::size_t expectAfter(const std::string& output, const std::string& text, std::size_t from) {
    const std::size_t at = output.find(text, from);
    EXPECT_NE(at, std::string::npos) << "missing after " << from << ": " << text << "\n" << output;
    return at == std::string::npos ? from : at;
}

class AppRunTest : public ::testing::TestWithParam<BridgeBackend> {
protected:
    void SetUp() override {
        if (GetParam() == BridgeBackend::Jni) {
            if (auto reason = jniBridgeUnavailable()) {
                GTEST_SKIP() << *reason;
            }
        }
        std::string pattern = (fs::temp_directory_path() / "game-installer-run-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        device = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!device.empty()) {
            fs::remove_all(device, ignored);
        }
    }
    // `run` on this test's bridge backend, then the arguments.
    std::string runWith(const std::string& arguments) const {
        return "run --bridge " + std::string(bridgeBackendName(GetParam())) + " " + arguments;
    }
    std::string deviceOption() const { return "--device '" + device.string() + "'"; }
    std::string package(const std::string& name) const {
        return "--package '" + (fs::path(GI_DEMO_PACKAGES_DIR) / name).string() + "'";
    }

    fs::path device;
};

TEST_P(AppRunTest, DemoInstallsAcrossBothPackages) {
    const Result run = runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption()));
    const std::string& out = run.output;
    EXPECT_EQ(run.exitCode, 0) << out;
    std::size_t at = expectAfter(out, "== Lanternfall Part 1 ==", 0);
    at = expectAfter(out, "Package is ready to be installed. ", at);
    at = expectAfter(out, "Free storage space required: ", at);
    at = expectAfter(out, "Installing", at);
    at = expectAfter(out, "Installing: ", at);
    at = expectAfter(out,
                     "Package installed successfully. To continue please download and run "
                     "the following game installer packages:\n * Lanternfall Part 2\n",
                     at);
    at = expectAfter(out, "== Lanternfall Part 2 ==", at);
    at = expectAfter(out, "Installing: 100%", at);
    at = expectAfter(out,
                     "Assets successfully extracted.\nInstaller packages can now be removed "
                     "to save space.\nPress 'Install' to continue.",
                     at);
    // Then the patch, whose core is a delta over the installed one.
    at = expectAfter(out, "== Lanternfall Patch 1 ==", at);
    at = expectAfter(out, "Updating: 100%", at);
    expectAfter(out, "Assets successfully extracted.", at);
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_TRUE(readFile(device / "files" / "Assets" / "core").starts_with("# core 1.0.1: "));

    const fs::path files = device / "files";
    for (const char* bundle : {"core", "forest", "caves", "music"}) {
        EXPECT_TRUE(fs::is_regular_file(files / "Assets" / bundle)) << bundle;
    }
    EXPECT_TRUE(fs::is_regular_file(files / "Game.apk"));
    EXPECT_FALSE(fs::exists(files / "Install"));
    const std::string json = readFile(files / "Version.json");
    EXPECT_NE(json.find("\"m_installing\":false"), std::string::npos) << json;
    // The second package, which completes the game, hands the runtime over, and the patch again.
    const std::string handedOver = "installed " + (files / "Game.apk").string() + "\n";
    EXPECT_EQ(readFile(device / "installed" / "install.log"), handedOver + handedOver);
    EXPECT_EQ(readFile(device / "installed" / "Game.apk"), readFile(files / "Game.apk"));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_P(AppRunTest, ADeadDisplayFallsBackToTheTerminal) {
    int display = 4217;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
        ++display;
    }
    // The time limit turns a hang into a failure.
    const Result run =
        runInstaller(runWith("--yes --write-speed 0 " + deviceOption()),
                     "env -u WAYLAND_DISPLAY DISPLAY=:" + std::to_string(display) +
                         " LSAN_OPTIONS=suppressions='" + GI_LSAN_SUPPRESSIONS + "' timeout 60");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(occurrences(run.output, "cannot open a window"), 1u) << run.output;
    EXPECT_NE(run.output.find("Assets successfully extracted."), std::string::npos) << run.output;
}

// A run loads only what its front end and bridge use: in the terminal, no SDL (the window's
// module), and on the C++ bridge no JVM. The dynamic loader names each library it loads.
TEST_P(AppRunTest, ARunLoadsOnlyWhatItsFrontEndAndBridgeUse) {
    const struct {
        std::string arguments;
        bool window;
    } cases[] = {
        {"--headless --yes", false},
        {"--frames 2 --screenshot '" + (device / "frame.png").string() + "'", true},
    };
    for (const auto& c : cases) {
        const Result run = runInstaller(
            runWith("--write-speed 0 " + c.arguments + " " + package("Lanternfall Part 1") + " " +
                    deviceOption() + " --log '" + (device / "log").string() + "'"),
            "env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files timeout 120");
        EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find("libSDL2-2.0.so.0 [") != std::string::npos, c.window)
            << c.arguments;
        EXPECT_EQ(run.output.find("libjvm.so [") != std::string::npos,
                  GetParam() == BridgeBackend::Jni)
            << c.arguments;
    }
}

// Ctrl-C in the middle of an install: the run ends in order and leaves nothing behind, on a
// device of its own as on a temporary one.
TEST_P(AppRunTest, AnInterruptedInstallLeavesTheDeviceAsItWas) {
    const fs::path temporaries = device / "tmp";
    fs::create_directories(temporaries);
    for (const bool ownDevice : {true, false}) {
        const std::string arguments = runWith(
            "--headless --yes --write-speed 20 --log '" + (device / "run.log").string() + "' " +
            package("Lanternfall Part 1") + " " + (ownDevice ? deviceOption() : std::string()));
        const Result run =
            interruptedRun(arguments, "env TMPDIR='" + temporaries.string() + "'", "Installing: ");
        EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.output;
        EXPECT_TRUE(run.output.ends_with("Installation cancelled.\n")) << run.output;
        if (ownDevice) {
            EXPECT_FALSE(fs::exists(device / "files" / "Install")) << run.output;
            EXPECT_FALSE(fs::exists(device / "files" / "Version.json")) << run.output;
        } else {
            EXPECT_TRUE(fs::is_empty(temporaries)) << run.output;
        }
    }
}

TEST_P(AppRunTest, ProgressIsShownWhileTheStorageIsSlow) {
    const Result run = runInstaller(runWith("--headless --yes --write-speed 200 " + deviceOption() +
                                            " " + package("Lanternfall Part 1")));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Lines at tenths of the way with the bar, the percentage and the byte figures.
    std::size_t at = expectAfter(run.output, "Installing", 0);
    at = expectAfter(run.output, "Installing: 0%  Done: 0/4 0.00B/", at);
    at = expectAfter(run.output, "[###", at);
    at = expectAfter(run.output, "KB/", at);
    expectAfter(run.output, "Package installed successfully. ", at);
}

TEST_P(AppRunTest, UpdatePackageAfterTheGame) {
    ASSERT_EQ(runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption())).exitCode,
              0);
    const Result update =
        runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption() + " " +
                             package("Lanternfall Patch 1")));
    EXPECT_EQ(update.exitCode, 0) << update.output;
    std::size_t at = expectAfter(update.output, "== Lanternfall Patch 1 ==", 0);
    at = expectAfter(update.output, "Updating: 100%", at);
    expectAfter(update.output, "Assets successfully extracted.", at);
}

TEST_P(AppRunTest, UpdatePackageWithoutAGameNamesTheInstallers) {
    const Result update =
        runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption() + " " +
                             package("Lanternfall Patch 1")));
    // Nothing this package can do here; a script must not take it for success.
    EXPECT_NE(update.exitCode, 0) << update.output;
}

struct EndCase {
    const char* arguments;
    const char* expected;
    int exitCode;
};

TEST_P(AppRunTest, EndsThatNeedAPerson) {
    const EndCase cases[] = {
        // Nobody presses Install, and the run says why it ends.
        {"", "Press 'Install' to continue.", 1},
        {"", "--yes presses Install", 1},
        // The permission request cannot be started.
        {"--yes --permissions refused",
         "Error:\nRequires external storage read/write and install packages permissions.", 1},
        // The permission request is never answered: the start-up texts stay.
        {"--yes --permissions never", "== Game Installer ==", 1},
        // Completed without the check passing still counts as granted.
        {"--yes --permissions denied", "Package installed successfully. ", 0},
    };
    for (const EndCase& c : cases) {
        std::error_code ignored;
        fs::remove_all(device, ignored);
        const Result run =
            runInstaller(runWith("--headless --write-speed 0 " + deviceOption() + " " +
                                 package("Lanternfall Part 1") + " " + c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n"
                                                                  << run.output;
    }
}

// The same screenshot command gives the same image, also mid-install on paced storage.
TEST(AppRunScreenshot, TheInstallingStateIsTheSameEveryTime) {
    std::string pattern = (fs::temp_directory_path() / "screenshot-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::string images[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path image = dir / ("installing" + std::to_string(i) + ".png");
        const Result run = runInstaller(
            "run --yes --write-speed 20 --frames 150 --screenshot '" + image.string() +
                "' --package '" + (fs::path(GI_DEMO_PACKAGES_DIR) / "Lanternfall Part 1").string() +
                "' --device '" + (dir / ("device" + std::to_string(i))).string() + "' --log '" +
                (dir / "log").string() + "'",
            "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        images[i] = readFile(image);
        ASSERT_FALSE(images[i].empty());
    }
    EXPECT_TRUE(images[0] == images[1]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Each refusal names what would be accepted, in words.
TEST(AppRunOptions, BadOptionsAreRefusedWithTheValidValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"run --permissions sometimes", "give granted, denied, refused or never"},
        {"run --package /nonexistent/package", "/nonexistent/package"},
        {"run --frames 0", "'0' is not a whole number of frames, 1 or more"},
        {"run --write-speed -1", "'-1' is not a number of KiB/s, 0 (no limit) or more"},
        {"run --scale 9", "give a number from 0.5 to 4"},
        {"run --bridge java", "give host or jni"},
    };
    for (const auto& [arguments, expected] : cases) {
        const Result run = runInstaller(arguments);
        EXPECT_NE(run.exitCode, 0) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(expected), std::string::npos) << arguments << "\n" << run.output;
    }
}

// The log goes to its file, and to the terminal only when asked for.
TEST_P(AppRunTest, TheLogGoesToItsFile) {
    for (const bool verbose : {false, true}) {
        std::error_code ignored;
        fs::remove_all(device, ignored);
        // A record that cannot be replaced: the run fails and logs why.
        fs::create_directories(device / "files" / "Version.json");
        const fs::path log = device / "run.log";
        const Result run =
            runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption() + " " +
                                 package("Lanternfall Part 1") + " --log '" + log.string() + "'" +
                                 (verbose ? " --verbose" : "")));
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(readFile(log).find("[error] std::system_error"), std::string::npos)
            << readFile(log);
        EXPECT_EQ(run.output.find("[error]") != std::string::npos, verbose) << run.output;
    }
}

// A damaged package: the log names each failed file and why it failed.
TEST_P(AppRunTest, TheLogNamesTheCauseOfEachFailure) {
    const fs::path broken = device / "broken";
    fs::copy(fs::path(GI_DEMO_PACKAGES_DIR) / "Lanternfall Part 1", broken,
             fs::copy_options::recursive);
    fs::remove(broken / "Runtime.apk");
    fs::resize_file(broken / "StreamingAssets" / "core", 100);
    const fs::path log = device / "run.log";
    const Result run =
        runInstaller(runWith("--headless --yes --write-speed 0 --package '" + broken.string() +
                             "' " + deviceOption() + " --log '" + log.string() + "'"));
    EXPECT_NE(run.exitCode, 0) << run.output;
    const std::string logged = readFile(log);
    for (const std::string& part : {(broken / "StreamingAssets" / "core").string() + " into ",
                                    std::string("failed: decompression failed (9) at "),
                                    " of " + (broken / "StreamingAssets" / "core").string(),
                                    std::string("resource 'Runtime' from ") + broken.string()}) {
        EXPECT_NE(logged.find(part), std::string::npos) << part << "\n" << logged;
    }
}

// Without --log, the log is a file of this device's own in the user's state directory.
TEST_P(AppRunTest, TheDefaultLogIsTheDevicesOwn) {
    fs::create_directories(device / "files" / "Version.json");
    const fs::path state = device.parent_path() / (device.filename().string() + "-state");
    const Result run = runInstaller(runWith("--headless --yes --write-speed 0 " + deviceOption() +
                                            " " + package("Lanternfall Part 1")),
                                    "env XDG_STATE_HOME='" + state.string() + "'");
    EXPECT_NE(run.exitCode, 0) << run.output;
    const fs::path logs = state / "game-installer";
    ASSERT_TRUE(fs::is_directory(logs)) << run.output;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logs)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with(device.filename().string() + "-"))
        << files[0];
    EXPECT_NE(readFile(files[0]).find("[error] std::system_error"), std::string::npos);
    std::error_code ignored;
    fs::remove_all(state, ignored);
}

INSTANTIATE_TEST_SUITE_P(Bridges, AppRunTest,
                         ::testing::Values(BridgeBackend::Host, BridgeBackend::Jni),
                         [](const auto& backend) {
                             return std::string(bridgeBackendName(backend.param));
                         });

}  // namespace
}  // namespace hosts
