#include "hosts/app_runner.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "brisk/text/utf.h"
#include "engine/clock.h"
#include "engine/desktop/content_services.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "hosts/command_line.h"
#include "hosts/failure_log.h"
#include "hosts/installer_scene.h"
#include "hosts/interrupt_watch.h"
#include "hosts/log_location.h"
#include "hosts/paced_recompressor.h"
#include "hosts/run_monitor.h"
#include "hosts/settled_work.h"
#include "hosts/temporary_device.h"
#include "hosts/terminal.h"
#include "hosts/terminal_host.h"
#include "hosts/window_front_end.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace hosts {
namespace {

// How long the screen of a finished package stays before the next package starts.
constexpr double kWindowPause = 2.5;
constexpr double kTerminalPause = 1.0;
// Frames for a person come at the display's rate. Without one, frames that only show progress come
// a few times a second: the background work wakes the loop when it completes, so that a scripted
// run never waits for it.
constexpr double kWatchedFrameSeconds = 1.0 / 60.0;
constexpr double kUnwatchedFrameSeconds = 0.05;
// The longest an idle screen goes without a frame: the host's own timers are checked this often.
constexpr double kIdleSeconds = 0.5;

enum class PackageEnd { Next, Exit };

struct PackageResult {
    PackageEnd end = PackageEnd::Exit;
    int exitCode = 0;
    bool cancelled = false;  // ended while an install run was under way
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
    std::shared_ptr<engine::ExceptionLog> log;
    WindowFrontEnd* window = nullptr;
    Terminal* terminal = nullptr;

    bool personPresent() const {
        return settings.frontEnd == FrontEnd::Window ||
               (terminal != nullptr && terminal->interactive() &&
                settings.frontEnd == FrontEnd::Terminal);
    }
    // Someone may be looking: a window, or a terminal that shows the live progress.
    bool watched() const {
        return window != nullptr || (terminal != nullptr && terminal->live()) || personPresent();
    }
};

// A fresh process for each package: the installer's static state starts over, and the services
// are those of this package directory on the shared device.
engine::Services packageServices(const Session& session, const std::filesystem::path& package,
                                 const std::shared_ptr<engine::IClock>& clock,
                                 SettledWork* settled) {
    engine::Services services;
    services.clock = clock;
    services.log = session.log;
    services.java = session.device.javaInterop();
    engine::desktop::addContentServices(services, package);
    if (session.settings.writeSpeed > 0.0) {
        auto paced = std::make_shared<PacedRecompressor>(services.recompressor,
                                                         session.settings.writeSpeed, clock);
        if (!session.settings.screenshot) {
            paced->startThread();  // a screenshot's run paces it frame by frame
        }
        services.recompressor = paced;
    }
    auto failures = std::make_shared<FailureLog>(services.recompressor, services.resources);
    services.recompressor = failures;
    services.resources = failures;
    if (settled != nullptr) {
        settled->follow(services, session.settings.permissions != PermissionBehaviour::Never);
    }
    return services;
}

std::shared_ptr<PacedRecompressor> pacedBehind(const std::shared_ptr<FailureLog>& failures) {
    return failures ? std::dynamic_pointer_cast<PacedRecompressor>(failures->recompressor())
                    : nullptr;
}

// One package's app: its scene, the front end drawing it, and the watcher of its run.
class PackageRun {
public:
    PackageRun(Session& session, const std::shared_ptr<engine::IClock>& clock, SettledWork* settled)
        : m_session(session),
          m_frameClock(std::dynamic_pointer_cast<engine::ManualClock>(clock)),
          m_settled(settled),
          m_failures(std::dynamic_pointer_cast<FailureLog>(engine::services().recompressor)),
          m_paced(pacedBehind(m_failures.lock())),
          m_scene(clock),
          m_monitor(m_scene, {session.settings.pressInstall,
                              session.settings.permissions == PermissionBehaviour::Never}) {
        if (session.window != nullptr) {
            auto screen = session.window->show(m_scene);
            m_window = screen.get();
            m_renderer = std::move(screen);
        } else {
            auto host = std::make_unique<TerminalHost>(m_scene, *session.terminal, std::cout);
            m_terminal = host.get();
            m_renderer = std::move(host);
        }
    }

    PackageResult run(bool hasNext) {
        engine::FrameLoop loop(m_scene.scene(), *m_renderer);
        loop.setFramePacing(m_session.watched() ? kWatchedFrameSeconds : kUnwatchedFrameSeconds,
                            kIdleSeconds);
        while (true) {
            stepFrameClock();
            requestScreenshot();
            if (const int signal = InterruptWatch::requested()) {
                return {PackageEnd::Exit, 128 + signal, installing()};
            }
            if (!loop.frame()) {
                return {PackageEnd::Exit, exitCodeOfQuit(loop.exitCode(), installing()),
                        installing()};
            }
            showSystemInstallerReplies();
            if (const auto failures = m_failures.lock()) {
                failures->check();
            }
            // The frame is looked at before the wait, so that a run that has settled (or a press
            // of Install) does not wait out an idle pause first.
            const std::optional<RunOutcome> outcome = m_monitor.afterFrame();
            if (m_session.settings.screenshot) {
                if (writeScreenshot()) {
                    return {PackageEnd::Exit, 0};
                }
            } else if (outcome) {
                if (auto result = settle(*outcome, hasNext)) {
                    return *result;
                }
            }
            loop.waitForNextFrame();
        }
    }

    // Ends what the app started, in order: the background work stops first, so that nothing
    // writes into the install run's temporary directory while its clean-up removes it; then the
    // routines stop, and the run's clean-up removes that directory. The record is saved only
    // when a run finishes, so a run stopped here leaves it as it was.
    void stopWork() {
        engine::Services& services = engine::services();
        services.recompressor.reset();
        services.resources.reset();
        services.fileWriter.reset();
        m_scene.scene().scheduler().stopAll();
    }

private:
    // The simulated system installer answers every APK handed to it, also one handed over again.
    void showSystemInstallerReplies() {
        for (const std::string& reply : m_session.device.systemInstallerReplies()) {
            m_scene.systemText().setText(brisk::text::fromUtf8(reply));
            m_scene.systemText().setActive(true);
            if (m_terminal != nullptr) {
                m_terminal->note(reply);
            }
        }
    }

    bool installing() const {
        return m_scene.app().State() == installer::InstallerGUIState::Installing;
    }

    // A screenshot's run lives on a clock of its own that moves a frame's time per frame, its
    // background steps end before the next frame, and its paced storage follows that clock alone,
    // so that the same command gives the same image.
    void stepFrameClock() {
        if (m_frameClock) {
            m_settled->settle();
            m_frameClock->advance(kWatchedFrameSeconds);
            if (const auto paced = m_paced.lock()) {
                paced->pumpOnTime();
            }
        }
    }

    // The frames of a screenshot count from the start of a paced extraction once there is one,
    // else from the first frame.
    std::uint64_t screenshotFrame() const {
        const auto paced = m_paced.lock();
        const std::optional<double> extraction = paced ? paced->firstRequestAt() : std::nullopt;
        return extraction ? static_cast<std::uint64_t>(std::lround(
                                (m_frameClock->now() - *extraction) / kWatchedFrameSeconds))
                          : m_scene.scene().frameCount();
    }

    void requestScreenshot() {
        const auto frames = static_cast<std::uint64_t>(m_session.settings.screenshotFrames);
        if (m_session.settings.screenshot && m_window != nullptr &&
            screenshotFrame() + 1 == frames) {
            m_window->requestCapture();
        }
    }

    bool writeScreenshot() {
        return m_window != nullptr && m_window->writeCapture(*m_session.settings.screenshot);
    }

    // The app has settled: go on to the next package once this one is done (an update may follow
    // a complete game), end once --yes has completed the game (each after a pause for a person to
    // read the screen), end when nobody is there, else keep showing the app.
    std::optional<PackageResult> settle(RunOutcome outcome, bool hasNext) {
        if ((outcome == RunOutcome::PackageDone || outcome == RunOutcome::Complete) && hasNext) {
            if (m_terminal != nullptr && !m_nextAt) {
                m_terminal->note("Running the next installer package...");
            }
            return afterPause(PackageEnd::Next);
        }
        if (outcome == RunOutcome::Complete && m_session.settings.pressInstall) {
            return afterPause(PackageEnd::Exit);
        }
        if (m_session.personPresent()) {
            return std::nullopt;
        }
        if (m_terminal != nullptr) {
            m_terminal->finish();
            if (outcome == RunOutcome::Waiting && !m_session.settings.pressInstall &&
                m_scene.pressableButton() == &m_scene.installButton()) {
                m_terminal->note(
                    "No terminal to press a button in: --yes presses Install when there is "
                    "none.");
            }
        }
        return PackageResult{PackageEnd::Exit, exitCodeOf(outcome)};
    }

    std::optional<PackageResult> afterPause(PackageEnd end) {
        if (!m_nextAt) {
            const double pause = !m_session.personPresent() ? 0.0
                                 : m_window != nullptr      ? kWindowPause
                                                            : kTerminalPause;
            m_nextAt = secondsNow() + pause;
        }
        if (secondsNow() < *m_nextAt) {
            return std::nullopt;
        }
        if (end == PackageEnd::Exit && m_terminal != nullptr) {
            m_terminal->finish();
        }
        return PackageResult{end, exit_code::kDone};
    }

    Session& m_session;
    std::shared_ptr<engine::ManualClock> m_frameClock;  // a screenshot's clock
    SettledWork* m_settled;                             // and the steps it waits for
    // Borrowed from the services, which stopWork ends: held weakly, so as not to keep them.
    std::weak_ptr<FailureLog> m_failures;
    std::weak_ptr<PacedRecompressor> m_paced;
    InstallerScene m_scene;
    RunMonitor m_monitor;
    std::unique_ptr<engine::IRenderer> m_renderer;
    WindowScreen* m_window = nullptr;
    TerminalHost* m_terminal = nullptr;
    std::optional<double> m_nextAt;
};

PackageResult runPackage(Session& session, const std::filesystem::path& package, bool hasNext) {
    if (!std::filesystem::is_directory(package)) {
        throw std::runtime_error("not an installer package directory: " + package.string());
    }
    std::shared_ptr<engine::IClock> clock;
    std::optional<SettledWork> settled;
    if (session.settings.screenshot) {
        clock = std::make_shared<engine::ManualClock>();
        settled.emplace();
    } else {
        clock = std::make_shared<engine::SteadyClock>();
    }
    SettledWork* const steps = settled ? &*settled : nullptr;
    engine::ScopedServices scoped(packageServices(session, package, clock, steps));
    installer::resetProcessState();
    PackageRun run(session, clock, steps);
    struct StopWork {
        PackageRun& run;
        ~StopWork() { run.stopWork(); }
    } stopWork{run};
    return run.run(hasNext);
}

// The front end, then the device, so that they end the other way round: the device directory is
// gone before the terminal is given back.
PackageResult runSession(const RunSettings& settings) {
    InterruptWatch interrupts;
    std::unique_ptr<WindowFrontEnd> window;
    std::unique_ptr<Terminal> terminal;
    if (settings.frontEnd == FrontEnd::Terminal) {
        terminal = std::make_unique<Terminal>();
    } else {
        WindowOptions options;
        options.offscreen = settings.frontEnd == FrontEnd::Offscreen;
        options.scale = settings.scale;
        options.logicalWidth = static_cast<int>(kPhoneWidth);
        options.logicalHeight = static_cast<int>(kPhoneHeight);
        window = openWindow(options);
    }
    std::optional<TemporaryDevice> temporary;
    if (settings.deviceDir.empty()) {
        temporary.emplace();
    }
    DeviceSimulator device(temporary ? temporary->path() : settings.deviceDir, settings.permissions,
                           settings.bridge);
    const std::filesystem::path logFile =
        settings.logFile.empty() ? defaultLogFile(device.deviceDir(), temporary.has_value())
                                 : settings.logFile;
    auto log = engine::ExceptionLog::toFile(logFile, settings.verbose);
    Session session{settings, device, std::move(log), window.get(), terminal.get()};
    if (!session.personPresent() || settings.screenshot) {
        device.setPermissionDelay(std::chrono::milliseconds(0));  // nobody reads the dialog
    }
    PackageResult result;
    for (std::size_t i = 0; i < settings.packages.size(); ++i) {
        const bool hasNext = i + 1 < settings.packages.size();
        result = runPackage(session, settings.packages[i], hasNext);
        if (result.end == PackageEnd::Exit || !hasNext) {
            break;
        }
    }
    return result;
}

}  // namespace

int exitCodeOfQuit(int requested, bool midInstall) {
    return midInstall ? exit_code::kFailed : requested;
}

int runApp(const RunSettings& settings) {
    if (settings.packages.empty()) {
        throw std::invalid_argument("no installer package to run");
    }
    const PackageResult result = runSession(settings);
    if (result.cancelled) {
        std::cout << "Installation cancelled." << std::endl;
    }
    return result.exitCode;
}

}  // namespace hosts
