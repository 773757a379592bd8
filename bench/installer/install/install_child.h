// One install of an installer package onto a fresh simulated device, the way `game-installer run
// --yes` does it but without a front end: the real desktop services, the installer scene, the
// frame loop at 60 frames a second, Install pressed once. Run in a process of its own, so that
// its peak memory is the install's alone. With GI_TRACE_FRAMES set in the environment it prints
// each install frame's time and progress to stderr, to find which frame was slow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

struct InstallFigures {
    double installSeconds = 0;       // from the Install press until the run has settled
    double slowestFrameMs = 0;       // the longest frame of the main thread during the install
    double peakRssMiB = 0;           // the process's resident-set high-water
    std::uint64_t frames = 0;        // frames during the install
    std::uint64_t slowFrames = 0;    // of which longer than 16 ms
    std::uint64_t bundlesFound = 0;  // bundles of the expected size on the device afterwards

    std::string toLine() const;
    static InstallFigures fromLine(const std::string& line);
};

// Installs and prints the figures as one line; the exit code is 0 when the install completed
// the game and every bundle arrived whole, else 1.
int runInstallChild(const std::filesystem::path& package, const std::filesystem::path& deviceDir,
                    std::uint64_t bundleSize);

}  // namespace bench
