// The terminal front end in process, on a scripted terminal: what it prints, live and plain,
// and the keys it turns into presses.
#include "hosts/terminal_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/clock.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "fresh_services.h"
#include "hosts/installer_scene.h"
#include "hosts/terminal.h"
#include "hosts/word_wrap.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace hosts {
namespace {

using installer::InstallerGUIState;

class ScriptedTerminal : public ITerminal {
public:
    ScriptedTerminal(bool interactive, bool live, int columns)
        : width(columns), m_interactive(interactive), m_live(live) {}
    bool interactive() const override { return m_interactive; }
    bool live() const override { return m_live; }
    int columns() const override { return width; }
    std::string readKeys() override { return std::exchange(keys, {}); }
    void waitForKeys(double seconds, int) override { waits.push_back(seconds); }

    std::string keys;
    std::vector<double> waits;
    int width;

private:
    bool m_interactive;
    bool m_live;
};

// A screen of a given width that shows what the host wrote: text wraps at the width, and the
// screen reflows its lines when its width changes (as tmux does). It understands what the host
// writes: line feeds, ESC [ n F (up n rows, to the row's start), ESC [ J (erase to the end) and
// colours (ignored).
class FakeScreen {
public:
    explicit FakeScreen(int width) : m_width(width) {}
    void resize(int width) { m_width = width; }

    // Takes what was written since the last call.
    void show(const std::string& written) {
        for (std::size_t i = 0; i < written.size(); ++i) {
            const char c = written[i];
            if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < written.size() && (written[end] < '@' || written[end] > '~')) {
                    ++end;
                }
                control(written.substr(i + 2, end - i - 2), written[end]);
                i = end;
            } else if (c == '\n') {
                ++m_line;
                m_cell = 0;
                if (m_line == m_lines.size()) {
                    m_lines.emplace_back();
                }
            } else if ((static_cast<unsigned char>(c) & 0xC0u) == 0x80u) {
                m_lines[m_line][m_cell - 1] += c;  // the rest of a code point
            } else {
                auto& line = m_lines[m_line];
                if (m_cell < line.size()) {
                    line[m_cell] = std::string(1, c);
                } else {
                    line.emplace_back(1, c);
                }
                ++m_cell;
            }
        }
    }

    // The lines on screen (a wrapped line is one line), without the empty one under the cursor.
    std::vector<std::string> lines() const {
        std::vector<std::string> shown;
        for (const auto& cells : m_lines) {
            std::string line;
            for (const auto& cell : cells) {
                line += cell;
            }
            shown.push_back(line);
        }
        if (!shown.empty() && shown.back().empty()) {
            shown.pop_back();
        }
        return shown;
    }

    // The rows as the screen shows them: a line wider than the screen takes several.
    std::vector<std::string> rows() const {
        std::vector<std::string> shown;
        const std::size_t width = static_cast<std::size_t>(m_width);
        for (std::size_t line = 0; line < m_lines.size(); ++line) {
            for (std::size_t row = 0; row < rowsOf(line); ++row) {
                std::string text;
                for (std::size_t cell = row * width;
                     cell < std::min(m_lines[line].size(), (row + 1) * width); ++cell) {
                    text += m_lines[line][cell];
                }
                shown.push_back(text);
            }
        }
        return shown;
    }

    std::size_t count(const std::string& part) const {
        std::size_t found = 0;
        for (const auto& line : lines()) {
            found += line.find(part) != std::string::npos ? 1u : 0u;
        }
        return found;
    }

private:
    std::size_t rowsOf(std::size_t line) const {
        const std::size_t width = static_cast<std::size_t>(m_width);
        return std::max<std::size_t>(1, (m_lines[line].size() + width - 1) / width);
    }

    void control(const std::string& arguments, char command) {
        const std::size_t width = static_cast<std::size_t>(m_width);
        if (command == 'F') {
            for (int up = arguments.empty() ? 1 : std::stoi(arguments); up > 0; --up) {
                if (m_cell / width > 0) {
                    m_cell = (m_cell / width - 1) * width;
                } else if (m_line > 0) {
                    --m_line;
                    m_cell = (rowsOf(m_line) - 1) * width;
                } else {
                    m_cell = 0;
                }
            }
            m_cell = m_cell / width * width;
        } else if (command == 'J') {
            m_lines[m_line].resize(std::min(m_cell, m_lines[m_line].size()));
            m_lines.resize(m_line + 1);
        }
    }

    int m_width;
    std::vector<std::vector<std::string>> m_lines{{}};  // each a line of cells, one code point each
    std::size_t m_line = 0;
    std::size_t m_cell = 0;
};

// The terminal host on a scripted interactive terminal and the installer's scene, stepped frame
// by frame on a manual clock.
struct TerminalRun {
    TerminalRun(bool live, int width) : terminal(true, live, width) {}

    // Moves the clock on by `seconds` and runs a frame; gives whether the loop goes on.
    bool frame(double seconds) {
        clock->advance(seconds);
        return loop.runFrame();
    }

    engine::ScopedServices services{freshServicesWithoutBridge()};
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    ScriptedTerminal terminal;
    InstallerScene scene{clock};
    std::ostringstream out;
    TerminalHost host{scene, terminal, out};
    engine::FrameLoop loop{scene.scene(), host};
};

class TerminalHostTest : public ::testing::TestWithParam<bool>, public TerminalRun {
protected:
    TerminalHostTest() : TerminalRun(GetParam(), 80) {}

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            frame(0.125);
        }
    }
};

TEST_P(TerminalHostTest, PrintsTheScreenAndItsChanges) {
    frames(2);
    installer::AppInstaller& app = scene.app();
    app.Title(u"Forest");
    app.Message(u"Package is ready to be installed.");
    app.SetButtonState(true);
    app.State(InstallerGUIState::ReadyToInstall);
    frames(1);
    app.State(InstallerGUIState::Installing);  // shows the texts at once, then the progress
    app.Progress(0.5f);
    app.InstallText(u"Done: 1/2\n1.00KB/2.00KB");
    frames(6);
    app.Progress(1.0f);
    app.InstallText(u"Done: 2/2");
    app.Message(u"Assets successfully extracted.");
    app.State(InstallerGUIState::ReadyToInstall);
    frames(4);
    host.finish();
    const std::string text = out.str();
    const auto at = [&text](const std::string& part) { return text.find(part); };
    ASSERT_NE(at("== Forest =="), std::string::npos) << text;
    ASSERT_NE(at("Package is ready to be installed."), std::string::npos) << text;
    ASSERT_NE(at("Installing: 50%"), std::string::npos) << text;
    ASSERT_NE(at("Done: 1/2 1.00KB/2.00KB"), std::string::npos) << text;
    ASSERT_NE(at("Assets successfully extracted."), std::string::npos) << text;
    EXPECT_LT(at("== Forest =="), at("Installing: 50%"));
    if (GetParam()) {
        // Live: a bar of blocks redrawn in place, with the animated line.
        EXPECT_NE(at("\u2588"), std::string::npos) << text;
        EXPECT_NE(at("\x1b[J"), std::string::npos) << text;
        EXPECT_NE(at("Installing."), std::string::npos) << text;
    } else {
        ASSERT_NE(at("Installing: 100%  Done: 2/2"), std::string::npos) << text;
        EXPECT_LT(at("Installing: 100%  Done: 2/2"), at("Assets successfully extracted."));
        EXPECT_NE(at("[###############---------------]  Installing: 50%"), std::string::npos)
            << text;
        EXPECT_EQ(at("\x1b["), std::string::npos) << text;
    }
}

TEST_P(TerminalHostTest, EnterPressesAndQExits) {
    frames(2);
    ASSERT_TRUE(scene.requestButton().shown());  // no bridge: permission refused
    scene.app().Message(u"marker");
    terminal.keys = "\n";
    frames(1);
    // The request button ran a new start-up routine, which ended with the permission error.
    EXPECT_TRUE(scene.app().Message().starts_with(u"Error:\n"));
    EXPECT_NE(out.str().find("Press Enter to ask for the permissions again, q to exit."),
              std::string::npos)
        << out.str();
    terminal.keys = "q";
    EXPECT_FALSE(loop.runFrame());
    EXPECT_EQ(loop.exitCode(), 0);
}

// A live run of a given width, whose output a screen of that width shows.
struct LiveRun : TerminalRun {
    explicit LiveRun(int width) : TerminalRun(true, width), screen(width) {}

    // Runs a frame `seconds` after the last and shows what it wrote.
    void show(double seconds) {
        frame(seconds);
        screen.show(std::exchange(out, std::ostringstream()).str());
    }
    void resize(int width) {
        terminal.width = width;
        screen.resize(width);
    }

    FakeScreen screen;
};

// At any width, and across resizes, the live area takes one row per line and is redrawn in place;
// it goes when the run ends, and a note of the host's comes after the texts it follows.
TEST(TerminalHostLiveTest, ProgressStaysInPlaceAtAnyWidth) {
    LiveRun run(40);
    run.show(0.125);
    installer::AppInstaller& app = run.scene.app();
    app.Title(u"Forest");
    app.Message(u"Package is ready to be installed.");
    app.SetButtonState(true);
    app.State(InstallerGUIState::ReadyToInstall);
    run.show(0.125);
    app.State(InstallerGUIState::Installing);
    for (const int width : {40, 24, 60}) {
        run.resize(width);
        for (int step = 1; step <= 20; ++step) {
            app.Progress(static_cast<float>(step) / 40.0f);
            app.InstallText(u"Done: 1/4\n" + std::u16string(static_cast<std::size_t>(step), u'5') +
                            u".25KB/255.88KB");
            run.show(0.125);
        }
        EXPECT_EQ(run.screen.count("Installing: "), 1u) << width;
        EXPECT_EQ(run.screen.count("Done: 1/4"), 1u) << width;
        EXPECT_EQ(run.screen.count("== Forest =="), 1u) << width;
    }
    app.Message(u"Package installed successfully.");
    app.State(InstallerGUIState::Information);
    run.host.note("Running the next installer package...");
    run.show(0.125);
    EXPECT_EQ(run.screen.count("Installing: "), 0u);
    const std::vector<std::string> lines = run.screen.lines();
    const auto line = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    EXPECT_LT(line("Package installed successfully."),
              line("Running the next installer package..."));
    EXPECT_LT(line("Running the next installer package..."), static_cast<long>(lines.size()));
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// From 20 columns up, every row fits and no word is cut: the message, the key hint and the
// progress lines are broken at words.
TEST(TerminalHostLiveTest, TextBreaksAtWordsAtAnyWidth) {
    const std::string message =
        "Package is ready to be installed. During installation, your phone may ask permission "
        "to install the application.\n\nFree storage space required: 255.88KB";
    const std::string detail = "Done: 1/4\n139.23KB/255.88KB";
    for (const int width : {20, 24, 40, 100}) {
        LiveRun run(width);
        run.show(0.5);
        installer::AppInstaller& app = run.scene.app();
        app.Message(brisk::text::fromUtf8(message));
        app.SetButtonState(true);
        app.State(InstallerGUIState::ReadyToInstall);
        run.show(0.5);
        run.show(0.5);
        std::vector<std::string> rows = run.screen.rows();
        app.State(InstallerGUIState::Installing);
        app.Progress(0.54f);
        app.InstallText(brisk::text::fromUtf8(detail));
        run.show(0.5);
        for (const std::string& row : run.screen.rows()) {
            rows.push_back(row);
        }
        std::vector<std::string> shownWords;
        for (const std::string& row : rows) {
            EXPECT_LE(displayWidth(row), width) << row;
            for (const std::string& word : wordsOf(row)) {
                shownWords.push_back(word);
            }
        }
        const std::string expected =
            message + " Press Enter to install, q to exit. " + detail + " Installing: 54%";
        for (const std::string& word : wordsOf(expected)) {
            EXPECT_NE(std::find(shownWords.begin(), shownWords.end(), word), shownWords.end())
                << "'" << word << "' at " << width;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LiveAndPlain, TerminalHostTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Live" : "Plain";
                         });

}  // namespace
}  // namespace hosts
