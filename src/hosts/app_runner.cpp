#include "hosts/app_runner.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "engine/clock.h"
#include "engine/desktop/content_services.h"
#include "engine/frame_loop.h"
#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "hosts/installer_scene.h"
#include "hosts/paced_recompressor.h"
#include "hosts/run_monitor.h"
#include "hosts/sdl_window.h"
#include "hosts/terminal.h"
#include "hosts/terminal_host.h"
#include "hosts/window_host.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"

namespace hosts {
namespace {

// How long the screen of a finished package stays before the next package starts.
constexpr double kWindowPause = 2.5;
constexpr double kTerminalPause = 1.0;

enum class PackageEnd { Next, Exit };

struct PackageResult {
    PackageEnd end = PackageEnd::Exit;
    int exitCode = 0;
};

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What stays the same from one package to the next: the device and the front end's window or
// terminal.
struct Session {
    const RunSettings& settings;
    DeviceSimulator& device;
    SdlWindow* window = nullptr;
    Terminal* terminal = nullptr;

    bool personPresent() const {
        return settings.frontEnd == FrontEnd::Window ||
               (terminal != nullptr && terminal->interactive() &&
                settings.frontEnd == FrontEnd::Terminal);
    }
};

// A fresh process for each package: the installer's static state starts over, and the services
// are those of this package directory on the shared device.
engine::Services packageServices(const Session& session, const std::filesystem::path& package,
                                 const std::shared_ptr<engine::IClock>& clock) {
    engine::Services services;
    services.clock = clock;
    services.log = engine::ExceptionLog::toStderr();
    auto java = std::make_shared<engine::HostJavaInterop>();
    session.device.registerIn(*java);
    services.java = java;
    engine::desktop::addContentServices(services, package);
    if (session.settings.writeSpeed > 0.0) {
        auto paced = std::make_shared<PacedRecompressor>(services.recompressor,
                                                         session.settings.writeSpeed, clock);
        paced->startThread();
        services.recompressor = paced;
    }
    return services;
}

void resetStatics() {
    installer::InstallerState::Reset();
    installer::FileUtils::Reset();
    installer::Installer::Reset();
}

PackageResult runPackage(Session& session, const std::filesystem::path& package, bool hasNext) {
    if (!std::filesystem::is_directory(package)) {
        throw std::runtime_error("not an installer package directory: " + package.string());
    }
    auto clock = std::make_shared<engine::SteadyClock>();
    engine::ScopedServices scoped(packageServices(session, package, clock));
    resetStatics();
    InstallerScene scene(clock);
    std::unique_ptr<engine::IRenderer> renderer;
    WindowHost* window = nullptr;
    TerminalHost* terminal = nullptr;
    if (session.window != nullptr) {
        auto host = std::make_unique<WindowHost>(scene, *session.window);
        window = host.get();
        renderer = std::move(host);
    } else {
        auto host = std::make_unique<TerminalHost>(scene, *session.terminal, std::cout);
        terminal = host.get();
        renderer = std::move(host);
    }
    RunMonitor monitor(scene, {session.settings.pressInstall,
                               session.settings.permissions == PermissionBehaviour::Never});
    engine::FrameLoop loop(scene.scene(), *renderer);
    const bool screenshot = session.settings.screenshot.has_value();
    std::optional<double> nextAt;
    while (true) {
        if (screenshot && window != nullptr &&
            scene.scene().frameCount() + 1 ==
                static_cast<std::uint64_t>(session.settings.screenshotFrames)) {
            window->requestCapture();
        }
        if (!loop.runFrame()) {
            break;
        }
        const std::optional<RunOutcome> outcome = monitor.afterFrame();
        if (screenshot) {
            if (auto image = window != nullptr ? window->takeCapture() : std::nullopt) {
                writePng(*image, *session.settings.screenshot);
                return {PackageEnd::Exit, 0};
            }
            continue;
        }
        if (!outcome) {
            continue;
        }
        if (*outcome == RunOutcome::PackageDone && hasNext) {
            const double pause =
                session.personPresent() ? (window ? kWindowPause : kTerminalPause) : 0.0;
            if (!nextAt) {
                nextAt = secondsNow() + pause;
                if (terminal != nullptr) {
                    terminal->note("Running the next installer package...");
                }
            }
            if (secondsNow() >= *nextAt) {
                return {PackageEnd::Next, 0};
            }
            continue;
        }
        if (!session.personPresent()) {
            if (terminal != nullptr) {
                terminal->finish();
            }
            return {PackageEnd::Exit, exitCodeOf(*outcome)};
        }
    }
    return {PackageEnd::Exit, loop.exitCode()};
}

}  // namespace

int runApp(const RunSettings& settings) {
    if (settings.packages.empty()) {
        throw std::invalid_argument("no installer package to run");
    }
    DeviceSimulator device(settings.deviceDir, settings.permissions);
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Terminal> terminal;
    if (settings.frontEnd == FrontEnd::Terminal) {
        terminal = std::make_unique<Terminal>();
    } else {
        WindowOptions options;
        options.offscreen = settings.frontEnd == FrontEnd::Offscreen;
        options.scale = settings.scale;
        options.logicalWidth = static_cast<int>(kPhoneWidth);
        options.logicalHeight = static_cast<int>(kPhoneHeight);
        window = std::make_unique<SdlWindow>(options);
    }
    Session session{settings, device, window.get(), terminal.get()};
    for (std::size_t i = 0; i < settings.packages.size(); ++i) {
        const bool hasNext = i + 1 < settings.packages.size();
        const PackageResult result = runPackage(session, settings.packages[i], hasNext);
        if (result.end == PackageEnd::Exit || !hasNext) {
            return result.exitCode;
        }
    }
    return 0;
}

}  // namespace hosts
