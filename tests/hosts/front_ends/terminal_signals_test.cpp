// `game-installer run` on a terminal of its own (a pseudo-terminal) in the middle of an install:
// Ctrl-Z gives the terminal back as it was and the run takes it again when continued, SIGQUIT
// (Ctrl-backslash) ends in order as Ctrl-C does, and q cancels with exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace hosts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

// The app on the slave side of a pseudo-terminal; the test holds the master side.
class TerminalRun {
public:
    explicit TerminalRun(const fs::path& device) {
        const std::string package = fs::path(GI_DEMO_PACKAGES_DIR) / "Lanternfall Part 1";
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 40;
        m_child = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_child == 0) {
            ::execl(GI_GAME_INSTALLER, GI_GAME_INSTALLER, "run", "--headless", "--yes",
                    "--write-speed", "4", "--package", package.c_str(), "--device", device.c_str(),
                    "--log", (device / "run.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TerminalRun() {
        if (m_child > 0 && !m_exited) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return m_child > 0 && m_master >= 0; }
    pid_t pid() const { return m_child; }
    const std::string& output() const { return m_output; }

    // Reads the app's output until it holds `text` after what was read before the call.
    bool waitFor(const std::string& text) {
        const std::size_t from = m_output.size();
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (m_output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(100)) {
                return false;
            }
        }
        return true;
    }

    // The terminal's local modes as the app's side sees them.
    bool canonical() const {
        termios attributes{};
        ::tcgetattr(m_master, &attributes);
        return (attributes.c_lflag & ICANON) != 0;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the app ends; its exit code, or 128 plus the signal that ended it.
    int exitCode() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int status = 0;
        while (::waitpid(m_child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            readSome(50);
        }
        while (readSome(0)) {
        }
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    bool readSome(int milliseconds) {
        pollfd input{m_master, POLLIN, 0};
        if (::poll(&input, 1, milliseconds) < 0) {
            return false;
        }
        if ((input.revents & POLLIN) == 0) {
            return input.revents == 0;  // nothing yet, unless the other side is gone
        }
        std::array<char, 4096> buffer{};
        const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
        if (count <= 0) {
            return false;
        }
        m_output.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }

    int m_master = -1;
    pid_t m_child = -1;
    bool m_exited = false;
    std::string m_output;
};

class TerminalSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "terminal-signals-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        device = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(device, ignored);
    }
    // The run ended in order: the temporary directory is gone and the record was not written.
    void expectEndedInOrder(const TerminalRun& run) const {
        EXPECT_NE(run.output().find("Installation cancelled."), std::string::npos) << run.output();
        EXPECT_FALSE(fs::exists(device / "files" / "Install"));
        EXPECT_FALSE(fs::exists(device / "files" / "Version.json"));
    }

    fs::path device;
};

// The test's terminal has no shell's job control, so the stop itself does not happen (the
// process group is orphaned); what the app does around it does.
TEST_F(TerminalSignalsTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    TerminalRun run(device);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Installing: ")) << run.output();
    ASSERT_FALSE(run.canonical());
    // Each signal's handler runs in the app in its own time: wait, bounded, for its effect.
    const auto waitUntilCanonical = [&run](bool canonical) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (run.canonical() != canonical && std::chrono::steady_clock::now() < deadline) {
            ::usleep(10000);
        }
        return run.canonical() == canonical;
    };
    ::kill(run.pid(), SIGTSTP);
    EXPECT_TRUE(waitUntilCanonical(true));
    ::kill(run.pid(), SIGCONT);
    EXPECT_TRUE(waitUntilCanonical(false));
    ASSERT_TRUE(run.waitFor("Press q to cancel the installation.")) << run.output();
    run.type("q");
    EXPECT_EQ(run.exitCode(), 1) << run.output();
    expectEndedInOrder(run);
}

// Standard input, output and error share one open terminal. A non-blocking input would make the
// output non-blocking too, and a write the terminal cannot take at once (a reader that falls
// behind, as ssh over a slow link does) would fail and silence std::cout for the rest of the run.
TEST_F(TerminalSignalsTest, TheTerminalStaysBlockingSoASlowReaderLosesNoOutput) {
    TerminalRun run(device);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Installing: ")) << run.output();
    std::ifstream description("/proc/" + std::to_string(run.pid()) + "/fdinfo/1");
    std::string key;
    std::string flags;
    while (description >> key >> flags && key != "flags:") {
    }
    ASSERT_EQ(key, "flags:");
    EXPECT_EQ(std::stoi(flags, nullptr, 8) & O_NONBLOCK, 0) << "flags " << flags;
    run.type("q");
    EXPECT_EQ(run.exitCode(), 1) << run.output();
    expectEndedInOrder(run);
}

TEST_F(TerminalSignalsTest, QuitSignalEndsInOrder) {
    TerminalRun run(device);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("Installing: ")) << run.output();
    ::kill(run.pid(), SIGQUIT);
    EXPECT_EQ(run.exitCode(), 128 + SIGQUIT) << run.output();
    expectEndedInOrder(run);
}

}  // namespace
}  // namespace hosts
