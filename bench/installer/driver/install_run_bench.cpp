// One frame of an install run with N bundle extractions in flight, none of which moves: the run
// reads its operations' totals, and each operation's routine costs one look at its request, not a
// step, so a frame should cost time linear in N. Compare the per-operation figures of the 10 and
// 1000 runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/clock.h"
#include "engine/coroutine_executor.h"
#include "engine/desktop/threaded_file_writer.h"
#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "engine/recompression.h"
#include "engine/resources.h"
#include "engine/scheduler.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace {

namespace fs = std::filesystem;
using installer::InstallerGUIState;

// The installer's screen without a display: setters store a value, getters hand it back, and the
// benchmark reads State, Message and the routine count to see how far the run has come.
class Screen final : public installer::IInstallerGUI {
public:
    // Nothing here keeps hold of the manual clock or moves it on, so time as the scheduler reads
    // it stands still however many frames are stepped.
    Screen() : m_scheduler(std::make_shared<engine::ManualClock>()) {}
    // Routines the installer starts through its screen land on this one scheduler, which is why
    // its count can tell when the whole run is under way.
    engine::RoutineHandle Start(engine::Routine routine) override {
        return m_scheduler.start(std::move(routine));
    }
    void Stop(engine::RoutineHandle handle) override { m_scheduler.stop(handle); }
    std::u16string Message() const override { return m_message; }
    void Message(std::u16string value) override { m_message = std::move(value); }
    std::u16string Title() const override { return m_title; }
    void Title(std::u16string value) override { m_title = std::move(value); }
    float Progress() const override { return m_progress; }
    void Progress(float value) override { m_progress = value; }
    InstallerGUIState State() const override { return m_state; }
    void State(InstallerGUIState value) override { m_state = value; }
    std::u16string InstallText() const override { return m_installText; }
    void InstallText(std::u16string value) override { m_installText = std::move(value); }
    // Dropped, since the benchmark presses Install by calling it and waits on State instead.
    void SetButtonState(bool) override {}
    engine::Scheduler& scheduler() { return m_scheduler; }

private:
    engine::Scheduler m_scheduler;
    std::u16string m_message, m_title, m_installText;
    float m_progress = 0.0f;
    InstallerGUIState m_state = InstallerGUIState::Information;
};

// Answers the permission request at once and names the game directory.
class Bridge final : public engine::IJavaClass {
public:
    explicit Bridge(fs::path dir) : m_dir(std::move(dir)) {}
    // Any method asking for a string gets the game directory, whatever its name or arguments.
    std::optional<std::string> callStaticString(std::string_view,
                                                std::vector<engine::JavaArgument>) override {
        return m_dir.string();
    }
    bool callStaticBool(std::string_view method, std::vector<engine::JavaArgument> args) override {
        if (method == "requestPermissions") {
            // Runs the callback inside the call itself, before true is returned, so no later frame
            // is needed to deliver the answer. The first argument must hold a runnable: at and
            // std::get throw otherwise.
            std::get<std::shared_ptr<engine::JavaRunnable>>(args.at(0))->run();
        }
        return true;
    }

private:
    fs::path m_dir;
};

// Serves one package description as the text of every resource, so the bundle count is decided by
// the string given to the constructor.
class Resources final : public engine::IResources {
public:
    explicit Resources(std::u16string package) : m_package(std::move(package)) {}
    std::optional<std::u16string> loadText(std::u16string_view) override { return m_package; }
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view,
                                                       engine::AssetKind) override {
        return std::make_shared<engine::ResourceRequest>();  // never done
    }
    void unload(const std::shared_ptr<engine::Asset>&) override {}
    fs::path streamingAssetsPath() const override { return "/nonexistent"; }

private:
    std::u16string m_package;
};

// Every request stays in flight, moving on a little each frame.
class Recompressor final : public engine::IBundleRecompressor {
public:
    std::shared_ptr<engine::RecompressRequest> recompress(const fs::path&, const fs::path&,
                                                          engine::Compression, std::uint32_t,
                                                          std::optional<std::int64_t>,
                                                          engine::ThreadPriority) override {
        // The new request is both stored here and returned, so the caller and this object share
        // it. Nothing in this class completes it.
        return m_requests.emplace_back(std::make_shared<engine::RecompressRequest>());
    }
    std::shared_ptr<engine::RecompressRequest> recompressOver(const fs::path&, const fs::path&,
                                                              const engine::DeltaBase&,
                                                              std::optional<std::int64_t>,
                                                              engine::ThreadPriority) override {
        return m_requests.emplace_back(std::make_shared<engine::RecompressRequest>());
    }

private:
    // Shares ownership of each request for as long as the recompressor lives, even if the caller
    // lets go of its own pointer.
    std::vector<std::shared_ptr<engine::RecompressRequest>> m_requests;
};

// Small enough bundles that the free-space check passes with a thousand of them.
std::string packageJson(int bundles) {
    std::string list;
    for (int i = 0; i < bundles; ++i) {
        // The comma goes before every entry but the first, so two bundles give {bundle0},{bundle1}
        // and none gives an empty list. The names differ by index, which keeps the bundles
        // distinct.
        list += std::string(i ? "," : "") + R"({"m_name":"bundle)" + std::to_string(i) +
                R"(","m_version":"1.0","m_minVersion":"1.0","m_size":123456})";
    }
    const std::string package = R"({"m_type":0,"m_name":"Main","m_bundles":[)" + list + "]}";
    // The same package object appears twice, as the only entry of the package list and as the
    // current package. A thousand bundles of 123456 bytes add up to about 123 MB.
    return R"({"m_version":"1.0","m_installerPackages":[)" + package + R"(],"m_currentPackage":)" +
           package + R"(,"m_runtimeSize":1000000})";
}

// Frames, a millisecond apart, that the run may take to reach its operations.
constexpr int kStartFrames = 10000;

// Brings a real install run to the point where its operations are all in flight, then times single
// scheduler frames. The setup is repeated on each call, outside the timed loop.
void InstallRunFrame(benchmark::State& state) {
    const int bundles = static_cast<int>(state.range(0));
    std::random_device random;
    // The random suffix keeps this call's directory apart from those of other calls or processes.
    const fs::path game =
        fs::temp_directory_path() / ("gi-driver-bench-" + std::to_string(random()));
    fs::create_directories(game);
    auto java = std::make_shared<engine::HostJavaInterop>();
    java->registerClass(std::string(installer::FileUtils::BridgeClass),
                        std::make_shared<Bridge>(game));
    engine::Services services;
    services.java = java;
    services.resources = std::make_shared<Resources>(brisk::text::fromUtf8(packageJson(bundles)));
    services.recompressor = std::make_shared<Recompressor>();
    // The run makes its temporary directory on the file worker before it starts the operations.
    services.fileWriter = std::make_shared<engine::desktop::ThreadedFileWriter>();
    services.log = engine::ExceptionLog::capturing();
    {
        engine::ScopedServices scoped(services);
        // Process-wide state outlives a call, so it is cleared before the installer loads and
        // again at the end, and one bundle count cannot affect the next.
        installer::resetProcessState();
        Screen screen;
        screen.Start(installer::Installer::Load(screen));
        // The start-up may wait on the file worker before Install can be pressed.
        const auto stepUntil = [&screen](const auto& done) {
            // The condition is tested before each step, so no frame is spent once it holds. After
            // 10000 frames the loop gives up silently and the caller has to check.
            for (int frame = 0; frame < kStartFrames && !done(); ++frame) {
                screen.scheduler().step();
                // Gives the file worker's thread real time to finish; without the pause the frames
                // could run out before it does.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        stepUntil([&screen] { return screen.State() == InstallerGUIState::ReadyToInstall; });
        installer::Installer::Install(screen);
        // The live routines expected once the run is fully started: 12 for 10 bundles. The wait
        // needs this exact count.
        const auto running = static_cast<std::size_t>(bundles) + 2;
        stepUntil([&screen, running] { return screen.scheduler().count() == running; });
        if (screen.scheduler().count() != running) {
            // After this call the timed loop runs no iterations, so a run that is only partly
            // started yields an error and no figure.
            state.SkipWithError(
                ("the run did not start every operation: " + brisk::text::toUtf8(screen.Message()))
                    .c_str());
        }
        for (auto _ : state) {
            screen.scheduler().step();
        }
        benchmark::DoNotOptimize(screen.InstallText());
        // Ends the routines while the screen and the scoped services still exist; both go at the
        // end of this block.
        screen.scheduler().stopAll();
    }
    installer::resetProcessState();
    std::error_code ignored;
    fs::remove_all(game, ignored);
    // A frame counts as one item per bundle plus one, so 10 bundles make 11 items. If the cost is
    // linear, items per second stay about level from 10 to 1000.
    state.SetItemsProcessed(state.iterations() * (bundles + 1));
}
BENCHMARK(InstallRunFrame)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
