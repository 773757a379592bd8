// The terminal front end in process, on a scripted terminal: what it prints, live and plain,
// and the keys it turns into presses.
#include "hosts/terminal_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "hosts/installer_scene.h"
#include "hosts/terminal.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace hosts {
namespace {

using installer::InstallerGUIState;

class ScriptedTerminal : public ITerminal {
public:
    ScriptedTerminal(bool interactive, bool live) : m_interactive(interactive), m_live(live) {}
    bool interactive() const override { return m_interactive; }
    bool live() const override { return m_live; }
    std::string readKeys() override { return std::exchange(keys, {}); }
    void waitForKeys(double seconds) override { waits.push_back(seconds); }

    std::string keys;
    std::vector<double> waits;

private:
    bool m_interactive;
    bool m_live;
};

class TerminalHostTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // No bridge: every start-up routine ends at once with the permission error.
        engine::Services services;
        services.log = engine::ExceptionLog::capturing();
        m_services.emplace(std::move(services));
        installer::resetProcessState();
        terminal = std::make_unique<ScriptedTerminal>(true, GetParam());
        scene = std::make_unique<InstallerScene>(clock);
        host = std::make_unique<TerminalHost>(*scene, *terminal, out);
        loop = std::make_unique<engine::FrameLoop>(scene->scene(), *host);
    }
    void TearDown() override {
        loop.reset();
        host.reset();
        scene.reset();
        m_services.reset();
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            clock->advance(0.125);
            loop->runFrame();
        }
    }

    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<ScriptedTerminal> terminal;
    std::unique_ptr<InstallerScene> scene;
    std::unique_ptr<TerminalHost> host;
    std::unique_ptr<engine::FrameLoop> loop;
    std::ostringstream out;

private:
    std::optional<engine::ScopedServices> m_services;
};

TEST_P(TerminalHostTest, PrintsTheScreenAndItsChanges) {
    frames(2);
    installer::AppInstaller& app = scene->app();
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
    host->finish();
    const std::string text = out.str();
    const auto at = [&text](const std::string& part) { return text.find(part); };
    ASSERT_NE(at("== Forest =="), std::string::npos) << text;
    ASSERT_NE(at("Package is ready to be installed."), std::string::npos) << text;
    ASSERT_NE(at("Installing: 50%"), std::string::npos) << text;
    ASSERT_NE(at("Done: 1/2 1.00KB/2.00KB"), std::string::npos) << text;
    ASSERT_NE(at("Installing: 100%  Done: 2/2"), std::string::npos) << text;
    ASSERT_NE(at("Assets successfully extracted."), std::string::npos) << text;
    EXPECT_LT(at("== Forest =="), at("Installing: 50%"));
    EXPECT_LT(at("Installing: 100%  Done: 2/2"), at("Assets successfully extracted."));
    if (GetParam()) {
        // Live: a bar of blocks redrawn in place, with the animated line.
        EXPECT_NE(at("\u2588"), std::string::npos) << text;
        EXPECT_NE(at("\x1b[J"), std::string::npos) << text;
        EXPECT_NE(at("Installing."), std::string::npos) << text;
    } else {
        EXPECT_NE(at("[###############---------------]  Installing: 50%"), std::string::npos)
            << text;
        EXPECT_EQ(at("\x1b["), std::string::npos) << text;
    }
}

TEST_P(TerminalHostTest, EnterPressesTheVisibleButtonAndQExits) {
    frames(2);
    ASSERT_TRUE(scene->requestButton().shown());  // no bridge: permission refused
    scene->app().Message(u"marker");
    terminal->keys = "\n";
    frames(1);
    // The request button ran a new start-up routine, which ended with the permission error.
    EXPECT_TRUE(scene->app().Message().starts_with(u"Error:\n"));
    EXPECT_NE(out.str().find("Press Enter to ask for the permissions again, q to exit."),
              std::string::npos)
        << out.str();
    terminal->keys = "q";
    EXPECT_FALSE(loop->runFrame());
    EXPECT_EQ(loop->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(LiveAndPlain, TerminalHostTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Live" : "Plain";
                         });

}  // namespace
}  // namespace hosts
