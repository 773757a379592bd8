// Runs the installer app on the desktop: the services of an installer package, a simulated
// device, the scene and one front end, frame after frame. A list of packages is run the way a
// user would run them: the next one starts when the one before has installed its part and named
// the packages still needed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "hosts/device_simulator.h"

namespace hosts {

enum class FrontEnd { Window, Terminal, Offscreen };

struct RunSettings {
    std::vector<std::filesystem::path> packages;
    // Empty: a fresh temporary device (TemporaryDevice), removed at the end.
    std::filesystem::path deviceDir;
    PermissionBehaviour permissions = PermissionBehaviour::Granted;
    BridgeBackend bridge = BridgeBackend::Host;
    // The log is appended to this file (none: defaultLogFile of the device), and also written to
    // stderr when verbose.
    std::filesystem::path logFile;
    bool verbose = false;
    FrontEnd frontEnd = FrontEnd::Terminal;
    // Press Install once, the first time it can be pressed.
    bool pressInstall = false;
    // Offscreen: write the frame after this many frames to the file and end.
    std::optional<std::filesystem::path> screenshot;
    int screenshotFrames = 60;
    // Simulated storage speed for bundle extraction in bytes per second; 0: as fast as it goes.
    double writeSpeed = 0.0;
    // Window scale; 0 picks it from the display.
    float scale = 0.0f;
};

// The exit code of a run that the app's exit control ended: a run that stops an install
// midway failed its purpose, whatever code the control asked for.
int exitCodeOfQuit(int requested, bool midInstall);

// Returns the process exit code: the exit control's code when a person ended the app (1
// mid-install), 128 plus the signal's number when a signal did, else 0 when the run succeeded (the
// game is complete, or this package is done and names the others) and 1 when it did not. However it
// ends, it ends in order (background work, the install run's temporary directory, the device, the
// terminal), and a run ended mid-install says "Installation cancelled." last.
int runApp(const RunSettings& settings);

}  // namespace hosts
