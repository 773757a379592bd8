// Watches one run of the installer app from outside, frame by frame: presses Install once for
// --yes, and tells when the run has come to a point where nothing more happens by itself.
#pragma once

#include <cstdint>
#include <optional>

#include "hosts/installer_scene.h"

namespace hosts {

enum class RunOutcome {
    Complete,     // an install run completed the game
    PackageDone,  // this package is installed; the message names the packages still needed
    Failed,       // an error, or nothing this package can install here
    Waiting,      // only a person can take it further (press Install, answer the permission)
};

// Exit code of a run without a person: 0 for Complete and PackageDone, else 1.
int exitCodeOf(RunOutcome outcome);

class RunMonitor {
public:
    struct Settings {
        // Press Install once, the first time it can be pressed, unless a run already started.
        bool pressInstall = false;
        // The simulated user never answers a permission request.
        bool permissionNeverAnswered = false;
    };

    RunMonitor(InstallerScene& scene, Settings settings);

    // Call after every frame. Gives the outcome once the app has settled, else nothing.
    std::optional<RunOutcome> afterFrame();

    // Whether an install run was seen (the screen was Installing at some frame).
    bool sawInstallRun() const { return m_sawInstallRun; }

private:
    bool settled() const;
    RunOutcome classify() const;

    InstallerScene& m_scene;
    Settings m_settings;
    bool m_pressed = false;
    bool m_sawInstallRun = false;
    std::uint64_t m_frames = 0;
};

}  // namespace hosts
