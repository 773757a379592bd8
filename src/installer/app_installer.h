// The installer's one screen: a component that maps what the driver decides
// onto the scene's widgets, starts the driver when the scene starts, and passes
// button presses to it.
#pragma once

#include <optional>
#include <string>

#include "engine/button.h"
#include "engine/component.h"
#include "engine/panel.h"
#include "engine/routine.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "engine/widget.h"
#include "installer/installer_gui.h"

namespace installer {

class AppInstaller final : public engine::Component, public IInstallerGUI {
public:
    // The widgets the screen shows; the scene sets them. The screen does not own
    // them: they are the scene's, and a reference to a destroyed widget reads as
    // unset.
    struct Widgets {
        engine::WidgetRef<engine::TextLabel> title;
        engine::WidgetRef<engine::TextLabel> message;
        engine::WidgetRef<engine::Button> installButton;
        engine::WidgetRef<engine::Button> requestButton;
        engine::WidgetRef<engine::Panel> installOverlay;
        engine::WidgetRef<engine::TextLabel> overlayTopText;
        engine::WidgetRef<engine::TextLabel> overlayBottomText;
        engine::WidgetRef<engine::TextLabel> progressText;
        engine::WidgetRef<engine::Slider> progressBar;
    };

    explicit AppInstaller(Widgets widgets);

    // Lifecycle: the start-up texts when created; the start-up routine when
    // started.
    void OnCreated() override;
    std::optional<engine::Routine> Start() override;

    // Press handlers, bound to the Install and permission-request buttons and the
    // exit control.
    void InstallButton();
    void ExitButton();

    // IInstallerGUI
    std::u16string Message() const override;
    void Message(std::u16string value) override;
    std::u16string Title() const override;
    void Title(std::u16string value) override;
    float Progress() const override;
    void Progress(float value) override;
    InstallerGUIState State() const override;
    void State(InstallerGUIState value) override;
    std::u16string InstallText() const override;
    void InstallText(std::u16string value) override;
    void SetButtonState(bool hasPermission) override;

    // ICoroutineExecutor: routines run on this component through the scene's
    // scheduler.
    engine::RoutineHandle Start(engine::Routine routine) override;
    void Stop(engine::RoutineHandle handle) override;

    // The percentage shown for a progress value: p * 100 in float, rounded half
    // to even.
    static std::int32_t Percentage(float progress);

private:
    engine::Routine StartUp();
    engine::Routine Dots();

    Widgets m_widgets;
    InstallerGUIState m_state = InstallerGUIState::Information;
};

}  // namespace installer
