// The installer app's one scene, laid out for a phone in portrait: the title
// and the message area at the top, the Install (or permission-request) button
// and the exit control at the bottom, and the install overlay above the content
// while an install run is under way. The AppInstaller screen and the layout
// matchers sit on its widgets; the front ends read and press the widgets.
#pragma once

#include <memory>
#include <unordered_map>

#include "engine/button.h"
#include "engine/clock.h"
#include "engine/panel.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "installer/app_installer.h"

namespace hosts {

// Logical size of the phone screen the scene is laid out for.
inline constexpr float kPhoneWidth = 400.0f;
inline constexpr float kPhoneHeight = 800.0f;

// Font sizes of the scene's labels, in logical units; the window host picks its
// fonts by them.
namespace font_size {
inline constexpr float kTitle = 26.0f;
inline constexpr float kOverlayTitle = 21.0f;
inline constexpr float kBody = 17.0f;
inline constexpr float kDetail = 15.0f;
}  // namespace font_size

// How the window host draws a widget beyond what its kind says.
enum class Look {
    Plain,
    Card,             // a raised, rounded box
    ScrollArea,       // clips its children and scrolls them when they are taller
    Dim,              // darkens everything under it and takes the clicks
    PrimaryButton,    // the main action
    SecondaryButton,  // a quiet action
    CenteredText,     // a label whose lines are centred
    AccentText,       // a centred label in the accent colour
};

class InstallerScene {
public:
    explicit InstallerScene(std::shared_ptr<engine::IClock> clock);
    InstallerScene(const InstallerScene&) = delete;
    InstallerScene& operator=(const InstallerScene&) = delete;

    engine::Scene& scene() { return m_scene; }
    const engine::Scene& scene() const { return m_scene; }
    installer::AppInstaller& app() const { return *m_app; }

    // The button a person would press now: Install or the permission request,
    // whichever is shown, when it can be pressed; null when neither can (for
    // example during an install run).
    engine::Button* pressableButton() const;

    engine::TextLabel& title() const { return *m_title; }
    engine::Widget& messageView() const { return *m_messageView; }
    engine::Widget& messageViewport() const { return *m_messageViewport; }
    engine::TextLabel& message() const { return *m_message; }
    // The buttons' area at the bottom of the screen.
    engine::Widget& actions() const { return *m_actions; }
    engine::Button& installButton() const { return *m_installButton; }
    engine::Button& requestButton() const { return *m_requestButton; }
    engine::Button& exitButton() const { return *m_exitButton; }
    engine::Panel& installOverlay() const { return *m_installOverlay; }
    engine::TextLabel& overlayTopText() const { return *m_overlayTopText; }
    engine::TextLabel& overlayBottomText() const { return *m_overlayBottomText; }
    // The speed and time left under the progress (TransferRate); empty until they mean something.
    engine::TextLabel& speedText() const { return *m_speedText; }
    engine::TextLabel& progressText() const { return *m_progressText; }
    // The host's own line above the buttons: what the simulated system installer says once the
    // app hands it the game (on a phone the system's own screen would take over).
    engine::TextLabel& systemText() const { return *m_systemText; }
    engine::Slider& progressBar() const { return *m_progressBar; }

    Look look(const engine::Widget& widget) const;

private:
    void buildContent(engine::Widget& screen);
    void buildActions(engine::Widget& screen);
    void buildOverlay(engine::Widget& screen);
    void bindScreen(engine::Widget& screen);

    engine::Scene m_scene;
    installer::AppInstaller* m_app = nullptr;
    engine::TextLabel* m_title = nullptr;
    engine::Widget* m_messageView = nullptr;
    engine::Widget* m_messageViewport = nullptr;
    engine::TextLabel* m_message = nullptr;
    engine::Widget* m_actions = nullptr;
    engine::Button* m_installButton = nullptr;
    engine::Button* m_requestButton = nullptr;
    engine::Button* m_exitButton = nullptr;
    engine::Panel* m_installOverlay = nullptr;
    engine::TextLabel* m_overlayTopText = nullptr;
    engine::TextLabel* m_overlayBottomText = nullptr;
    engine::TextLabel* m_speedText = nullptr;
    engine::TextLabel* m_progressText = nullptr;
    engine::Slider* m_progressBar = nullptr;
    engine::TextLabel* m_systemText = nullptr;
    std::unordered_map<const engine::Widget*, Look> m_looks;
};

}  // namespace hosts
