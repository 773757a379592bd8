#include "hosts/run_monitor.h"

#include <cmath>
#include <string_view>

#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/status_texts.h"

namespace hosts {

int exitCodeOf(RunOutcome outcome) {
    return outcome == RunOutcome::Complete || outcome == RunOutcome::PackageDone ? 0 : 1;
}

RunMonitor::RunMonitor(InstallerScene& scene, Settings settings)
    : m_scene(scene), m_settings(settings) {}

std::optional<RunOutcome> RunMonitor::afterFrame() {
    ++m_frames;
    installer::AppInstaller& app = m_scene.app();
    if (app.State() == installer::InstallerGUIState::Installing) {
        m_sawInstallRun = true;
    }
    if (m_settings.pressInstall && !m_pressed && !m_sawInstallRun &&
        app.State() == installer::InstallerGUIState::ReadyToInstall &&
        m_scene.pressableButton() == &m_scene.installButton()) {
        m_pressed = true;
        // With the permission answered at once and nothing to extract, the run can end within
        // the press, before any frame shows it: a press that starts a run counts as one seen.
        m_sawInstallRun = installer::Installer::PermissionGranted();
        m_scene.installButton().click();
        return std::nullopt;
    }
    if (!settled()) {
        return std::nullopt;
    }
    return classify();
}

// Settled: no routine waits for a frame or for background work any more (the start-up and the
// install run have ended; the dots line may still wait out its pause, but it only ever animates
// the overlay, which is hidden); or the run lost its permission and left the overlay up; or the
// permission request will never be answered.
bool RunMonitor::settled() const {
    const installer::AppInstaller& app = m_scene.app();
    if (!app.started()) {
        return false;
    }
    const engine::Scheduler& scheduler = m_scene.scene().scheduler();
    const auto wake = scheduler.nextWake();
    if (!wake || (std::isfinite(*wake) && !scheduler.awaitsWake() &&
                  !m_scene.installOverlay().activeSelf())) {
        return true;
    }
    if (app.State() == installer::InstallerGUIState::Installing &&
        m_scene.requestButton().shown()) {
        return true;
    }
    return m_settings.permissionNeverAnswered && !installer::Installer::PermissionGranted() &&
           m_frames > 1;
}

RunOutcome RunMonitor::classify() const {
    const installer::AppInstaller& app = m_scene.app();
    const installer::InstallerGUIState state = app.State();
    if (m_sawInstallRun) {
        // A run ends ReadyToInstall when it completed the game, or when the game did not fit
        // and nothing was written; it leaves the record's installing flag set only when other
        // packages are still needed.
        if (state == installer::InstallerGUIState::ReadyToInstall &&
            app.Message() == installer::status::kCompleted) {
            return RunOutcome::Complete;
        }
        if (state == installer::InstallerGUIState::Information &&
            installer::InstallerState::Installing()) {
            return RunOutcome::PackageDone;
        }
        return m_scene.requestButton().shown() ? RunOutcome::Waiting : RunOutcome::Failed;
    }
    if (state == installer::InstallerGUIState::Information &&
        app.Message().starts_with(installer::status::kAlreadyInstalled)) {
        return RunOutcome::PackageDone;
    }
    if (state == installer::InstallerGUIState::ReadyToInstall || m_scene.requestButton().shown() ||
        !installer::Installer::PermissionGranted()) {
        return RunOutcome::Waiting;
    }
    return RunOutcome::Failed;
}

}  // namespace hosts
