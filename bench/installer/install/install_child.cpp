/*
 * Runs one install frame by frame on a simulated device and prints its figures as a line of text
 * for the parent process. runInstallChild sets up the device and services, installFrames drives
 * the scene and takes the times, and the memory peak and bundle count are added once the scene is
 * gone. toLine and fromLine are the two ends of the pipe, so their field order must stay the same.
 */
#include "install_child.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/clock.h"
#include "engine/desktop/content_services.h"
#include "engine/frame_loop.h"
#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/services.h"
#include "hosts/device_simulator.h"
#include "hosts/installer_scene.h"
#include "hosts/run_monitor.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(16667);

// Draws nothing: the figures are about the installer's own work on the main thread.
class NoRenderer final : public engine::IRenderer {
public:
    void draw(const engine::Scene&) override {}
};

double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    // The kernel gives VmHWM in kB, so 204800 becomes 200 MiB; stod skips the padding before the
    // number and stops at the unit.
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

std::uint64_t bundlesOfSize(const fs::path& dir, std::uint64_t size) {
    std::uint64_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Only an exact size counts, so a truncated bundle is left out of the total.
        found += entry.is_regular_file() && entry.file_size() == size ? 1u : 0u;
    }
    return found;
}

engine::Services deviceServices(const hosts::DeviceSimulator& device, const fs::path& package,
                                const std::shared_ptr<engine::IClock>& clock) {
    engine::Services services;
    services.clock = clock;
    services.log = engine::ExceptionLog::toStderr();
    auto java = std::make_shared<engine::HostJavaInterop>();
    device.registerIn(*java);
    services.java = java;
    engine::desktop::addContentServices(services, package);
    return services;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Frames until the run settles; the install is timed from the frame in which Install is pressed.
InstallFigures installFrames(hosts::InstallerScene& scene, std::optional<hosts::RunOutcome>& end) {
    NoRenderer renderer;
    engine::FrameLoop loop(scene.scene(), renderer);
    hosts::RunMonitor monitor(scene, {true, false});
    InstallFigures figures;
    std::optional<Clock::time_point> installStart;
    std::optional<Clock::time_point> installEnd;
    // Ends when the monitor reports an outcome or the loop refuses another frame; in the second
    // case `end` stays empty.
    while (!end) {
        const auto frameStart = Clock::now();
        if (!loop.runFrame()) {
            break;
        }
        const auto frameEnd = Clock::now();
        // The start is set at the bottom of the loop, so the frame that pressed Install is not
        // counted, but the one that leaves the Installing state is. If the press follows frame 10
        // and frame 130 leaves the state, 120 frames are counted.
        if (installStart && !installEnd) {
            const double frameMs = milliseconds(frameEnd - frameStart);
            figures.slowestFrameMs = std::max(figures.slowestFrameMs, frameMs);
            ++figures.frames;
            figures.slowFrames += frameMs > 16.0 ? 1u : 0u;
            // Printed after frameEnd is taken, so tracing does not lengthen the frame it reports.
            if (std::getenv("GI_TRACE_FRAMES") != nullptr) {
                std::fprintf(stderr, "frame %llu %.3f ms progress %.3f\n",
                             static_cast<unsigned long long>(figures.frames), frameMs,
                             static_cast<double>(scene.app().Progress()));
            }
            if (scene.app().State() != installer::InstallerGUIState::Installing) {
                installEnd = frameEnd;
            }
        }
        // Must come before the state check below, since the monitor may press Install in this
        // call.
        end = monitor.afterFrame();
        if (!installStart && scene.app().State() == installer::InstallerGUIState::Installing) {
            installStart = frameEnd;  // the monitor pressed Install after this frame
        }
        // The deadline counts from this frame's own start: a 5 ms frame sleeps about 11.7 ms, and
        // an overlong one does not sleep, nor do later frames hurry to catch up.
        std::this_thread::sleep_until(frameStart + kFrame);
    }
    // Without both ends the time stays 0.
    if (installStart && installEnd) {
        figures.installSeconds = std::chrono::duration<double>(*installEnd - *installStart).count();
    }
    return figures;
}

}  // namespace

std::string InstallFigures::toLine() const {
    std::ostringstream line;
    // 17 significant digits let a double survive the trip through text unchanged.
    line.precision(17);
    line << installSeconds << ' ' << slowestFrameMs << ' ' << peakRssMiB << ' ' << frames << ' '
         << slowFrames << ' ' << bundlesFound;
    return line.str();
}

InstallFigures InstallFigures::fromLine(const std::string& line) {
    std::istringstream in(line);
    // Fields that cannot be read end up 0, so an empty line gives no bundles found.
    InstallFigures figures;
    in >> figures.installSeconds >> figures.slowestFrameMs >> figures.peakRssMiB >>
        figures.frames >> figures.slowFrames >> figures.bundlesFound;
    return figures;
}

int runInstallChild(const fs::path& package, const fs::path& deviceDir, std::uint64_t bundleSize) {
    hosts::DeviceSimulator device(deviceDir, hosts::PermissionBehaviour::Granted);
    device.setPermissionDelay(std::chrono::milliseconds(1));
    auto clock = std::make_shared<engine::SteadyClock>();
    std::optional<hosts::RunOutcome> end;
    InstallFigures figures;
    {
        // The scene is declared after the services and so is destroyed before them; both resets
        // run while the services are in place.
        engine::ScopedServices scoped(deviceServices(device, package, clock));
        installer::resetProcessState();
        hosts::InstallerScene scene(clock);
        figures = installFrames(scene, end);
        installer::resetProcessState();
    }
    // A high-water mark does not fall when memory is freed, so reading it after the scope still
    // gives the install's peak.
    figures.peakRssMiB = peakRssMiB();
    figures.bundlesFound = bundlesOfSize(device.filesDir(), bundleSize);
    std::printf("%s\n", figures.toLine().c_str());
    // An empty optional equals no outcome, so a loop that stopped early counts as incomplete.
    const bool complete = end == hosts::RunOutcome::Complete;
    if (!complete) {
        std::fprintf(stderr, "the install did not complete the game\n");
    }
    return complete ? 0 : 1;
}

}  // namespace bench
