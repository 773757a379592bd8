/*
 * Connects the install driver to the scene's widgets in both directions. The driver's routines
 * receive this object and call its setters, which write straight into the widgets; the text and
 * progress getters read back from them, so only the GUI state is stored here. Button presses go
 * the other way, into Installer. The widget references must be set before the scene creates the
 * component, because OnCreated already writes to two of them.
 */
#include "installer/app_installer.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "engine/composite_format.h"
#include "engine/scene.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/status_texts.h"

namespace installer {
namespace {

constexpr std::u16string_view kStartTitle = u"Game Installer";
// Until the driver says otherwise, the screen assumes what a missing answer would mean.
constexpr std::u16string_view kStartMessage = status::kPermissionError;
constexpr std::u16string_view kInstalling = u"Installing";
constexpr double kDotsPause = 0.5;

// A widget the scene failed to set is a scene error, reported rather than
// dereferenced.
template <class T>
T& need(const engine::WidgetRef<T>& ref, const char* field) {
    // Looked up again on each call, since a widget can be destroyed between two uses; the field
    // name tells which reference was empty.
    T* widget = ref.get();
    if (widget == nullptr) {
        throw std::logic_error(std::string("AppInstaller: the scene did not set ") + field);
    }
    return *widget;
}

}  // namespace

AppInstaller::AppInstaller(Widgets widgets) : m_widgets(std::move(widgets)) {}

void AppInstaller::OnCreated() {
    need(m_widgets.title, "m_title").setText(std::u16string(kStartTitle));
    need(m_widgets.message, "m_message").setText(std::u16string(kStartMessage));
}

std::optional<engine::Routine> AppInstaller::Start() {
    return StartUp();
}

// Finishes when the driver's Load does, so the start-up routine lasts as long as the loading.
engine::Routine AppInstaller::StartUp() {
    co_await Installer::Load(*this);
}

// Permission is asked for at each press and not remembered, so one handler serves both buttons:
// without permission, a press runs the same Load as start-up.
void AppInstaller::InstallButton() {
    if (Installer::PermissionGranted()) {
        Installer::Install(*this);
    } else {
        Start(Installer::Load(*this));
    }
}

void AppInstaller::ExitButton() {
    scene().quit(0);
}

std::u16string AppInstaller::Message() const {
    return need(m_widgets.message, "m_message").text();
}

void AppInstaller::Message(std::u16string value) {
    need(m_widgets.message, "m_message").setText(std::move(value));
}

std::u16string AppInstaller::Title() const {
    return need(m_widgets.title, "m_title").text();
}

void AppInstaller::Title(std::u16string value) {
    need(m_widgets.title, "m_title").setText(std::move(value));
}

float AppInstaller::Progress() const {
    return need(m_widgets.progressBar, "m_progressBar").value();
}

// Halves go to the even neighbour: 0.125 gives 12.5 and shows 12, while 0.375 gives 37.5 and shows
// 38.
std::int32_t AppInstaller::Percentage(float progress) {
    const float scaled = progress * 100.0f;
    // nearbyint rounds half to even in the default rounding mode. A value outside
    // the int range (or not a number) has no percentage to show; it is pinned
    // instead of overflowing.
    if (std::isnan(scaled)) {
        return 0;
    }
    const float rounded = std::nearbyint(scaled);
    // The limit is 2^31, which a float holds exactly, unlike the largest int, 2^31 - 1. Below,
    // -2^31 itself still fits, hence the strict comparison.
    if (rounded >= 2147483648.0f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded < -2147483648.0f) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

// The text is worked out from the value passed in, not read back from the bar: 0.5 ends in "50%".
// The wording follows the package type at the time of the call.
void AppInstaller::Progress(float value) {
    need(m_widgets.progressBar, "m_progressBar").setValueWithoutNotify(value);
    const std::u16string_view pattern = InstallerState::Type() == PackageType::Installer
                                            ? std::u16string_view(u"Installing: {0}%")
                                            : std::u16string_view(u"Updating: {0}%");
    need(m_widgets.progressText, "m_progressText")
        .setText(engine::formatInvariant(pattern, Percentage(value)));
}

InstallerGUIState AppInstaller::State() const {
    return m_state;
}

// Install can be pressed only in ReadyToInstall, and the overlay shows only in Installing; any
// other state disables the one and hides the other.
void AppInstaller::State(InstallerGUIState value) {
    m_state = value;
    auto& installButton = need(m_widgets.installButton, "m_installButton");
    auto& overlay = need(m_widgets.installOverlay, "m_installOverlay");
    if (value == InstallerGUIState::ReadyToInstall) {
        installButton.setInteractable(true);
        overlay.hide();
    } else if (value == InstallerGUIState::Installing) {
        installButton.setInteractable(false);
        // Shown before Dots starts, because Dots ends as soon as it finds the overlay inactive.
        // Its handle is not kept: hiding the overlay is what stops it.
        overlay.show();
        Start(Dots());
    } else {
        installButton.setInteractable(false);
        overlay.hide();
    }
}

std::u16string AppInstaller::InstallText() const {
    return need(m_widgets.overlayBottomText, "m_overlayBottomText").text();
}

void AppInstaller::InstallText(std::u16string value) {
    need(m_widgets.overlayBottomText, "m_overlayBottomText").setText(std::move(value));
}

// Exactly one of the two buttons is visible. This is separate from State, so a visible Install
// button can still be disabled.
void AppInstaller::SetButtonState(bool hasPermission) {
    need(m_widgets.requestButton, "m_requestButton").setShown(!hasPermission);
    need(m_widgets.installButton, "m_installButton").setShown(hasPermission);
}

engine::RoutineHandle AppInstaller::Start(engine::Routine routine) {
    // The qualified name is needed: a plain Start would pick this override again and recurse
    // without end.
    return Component::Start(std::move(routine));
}

void AppInstaller::Stop(engine::RoutineHandle handle) {
    Component::Stop(handle);
}

// Animates the overlay's top line: "Installing" and then one more dot every
// half second, back to none after three, until the overlay is hidden.
engine::Routine AppInstaller::Dots() {
    std::u16string builder(kInstalling);
    builder.reserve(kInstalling.size() + 3);
    const auto pause = engine::waitRealSeconds(kDotsPause);
    // The counter runs 0, 1, 2, 3 and wraps: 0 cuts the text back to the bare word, the others add
    // a dot each, so the reserved three extra characters are enough.
    for (int i = 0;; i = (i + 1) % 4) {
        // Checked after every pause, so a hidden overlay ends the routine at its next wake-up,
        // before the text is touched again. The routine uses this component's members each time,
        // so the component has to outlive it.
        if (!need(m_widgets.installOverlay, "m_installOverlay").activeSelf()) {
            co_return;
        }
        if (i == 0) {
            builder.resize(kInstalling.size());
        } else {
            builder.push_back(u'.');
        }
        need(m_widgets.overlayTopText, "m_overlayTopText").setText(builder);
        co_await pause;
    }
}

}  // namespace installer
