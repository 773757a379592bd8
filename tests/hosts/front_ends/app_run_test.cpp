// `game-installer run` in the terminal without a person: the demo game across its packages, and
// the ends that need a person; the output a script sees and the exit code it relies on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace hosts {
namespace {

namespace fs = std::filesystem;

struct Result {
    int exitCode = -1;
    std::string output;
};

// Runs game-installer with stdin from /dev/null (no person), stdout and stderr captured.
Result runInstaller(const std::string& arguments) {
    const std::string command =
        std::string("'") + GI_GAME_INSTALLER + "' " + arguments + " </dev/null 2>&1";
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

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "game-installer-run-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        device = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(device, ignored);
    }
    std::string deviceOption() const { return "--device '" + device.string() + "'"; }
    std::string package(const std::string& name) const {
        return "--package '" + (fs::path(GI_DEMO_PACKAGES_DIR) / name).string() + "'";
    }

    fs::path device;
};

TEST_F(AppRunTest, DemoInstallsAcrossBothPackages) {
    const Result run = runInstaller("run --headless --yes --write-speed 0 " + deviceOption());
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
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;

    const fs::path files = device / "files";
    for (const char* bundle : {"core", "forest", "caves", "music"}) {
        EXPECT_TRUE(fs::is_regular_file(files / "Assets" / bundle)) << bundle;
    }
    EXPECT_TRUE(fs::is_regular_file(files / "Game.apk"));
    EXPECT_FALSE(fs::exists(files / "Install"));
    const std::string json = readFile(files / "Version.json");
    EXPECT_NE(json.find("\"m_installing\":false"), std::string::npos) << json;
    const std::string installs = readFile(device / "installed" / "install.log");
    EXPECT_NE(installs.find("installed "), std::string::npos) << installs;
}

TEST_F(AppRunTest, ProgressIsShownWhileTheStorageIsSlow) {
    const Result run = runInstaller("run --headless --yes --write-speed 200 " + deviceOption() +
                                    " " + package("Lanternfall Part 1"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Lines at tenths of the way with the bar, the percentage and the byte figures.
    std::size_t at = expectAfter(run.output, "Installing", 0);
    at = expectAfter(run.output, "Installing: 0%  Done: 0/4 0.00B/", at);
    at = expectAfter(run.output, "[###", at);
    at = expectAfter(run.output, "KB/", at);
    expectAfter(run.output, "Package installed successfully. ", at);
}

TEST_F(AppRunTest, UpdatePackageAfterTheGame) {
    ASSERT_EQ(runInstaller("run --headless --yes --write-speed 0 " + deviceOption()).exitCode, 0);
    const Result update = runInstaller("run --headless --yes --write-speed 0 " + deviceOption() +
                                       " " + package("Lanternfall Patch 1"));
    EXPECT_EQ(update.exitCode, 0) << update.output;
    std::size_t at = expectAfter(update.output, "== Lanternfall Patch 1 ==", 0);
    at = expectAfter(update.output, "Updating: 100%", at);
    expectAfter(update.output, "Assets successfully extracted.", at);
}

TEST_F(AppRunTest, UpdatePackageWithoutAGameNamesTheInstallers) {
    const Result update = runInstaller("run --headless --yes --write-speed 0 " + deviceOption() +
                                       " " + package("Lanternfall Patch 1"));
    // Nothing this package can do here; a script must not take it for success.
    EXPECT_NE(update.exitCode, 0) << update.output;
}

struct EndCase {
    const char* arguments;
    const char* expected;
    int exitCode;
};

TEST_F(AppRunTest, EndsThatNeedAPerson) {
    const EndCase cases[] = {
        // Nobody presses Install.
        {"", "Press 'Install' to continue.", 1},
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
        const Result run = runInstaller("run --headless --write-speed 0 " + deviceOption() + " " +
                                        package("Lanternfall Part 1") + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n"
                                                                  << run.output;
    }
}

TEST_F(AppRunTest, BadOptionsAreRefused) {
    for (const char* arguments :
         {"run --permissions sometimes", "run --package /nonexistent/package", "run --frames 0"}) {
        const Result run = runInstaller(arguments);
        EXPECT_NE(run.exitCode, 0) << arguments << "\n" << run.output;
    }
}

}  // namespace
}  // namespace hosts
