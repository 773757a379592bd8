// A whole install through the installer app (real desktop services, simulated device, frame
// loop) against `zstd -d` of the same bundles one after another, each followed by a sync of its
// output, since the install reports a bundle only once it is on disk; the slowest main-thread
// frame during the install; and the install's peak memory at two bundle sizes. Each install runs
// in a child process of its own. BENCH_QUICK=1 in the environment makes the game eight times
// smaller. The slowest frame is also measured while another process floods the disk with synced
// writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "generated_game.h"
#include "install_child.h"
#include "support/child_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr int kBundles = 8;

bool quick() {
    const char* value = std::getenv("BENCH_QUICK");
    return value != nullptr && std::string(value) == "1";
}

// 8 x 128 MiB = 1 GiB; quick: 8 x 16 MiB.
std::uint64_t fullBundleSize() {
    return (quick() ? 16 : 128) * kMiB;
}

class Scratch {
public:
    static Scratch& get() {
        static Scratch scratch;
        return scratch;
    }
    ~Scratch() {
        m_games.clear();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const bench::GeneratedGame& game(std::uint64_t bundleSize) {
        auto& game = m_games[bundleSize];
        if (!game) {
            game = std::make_unique<bench::GeneratedGame>(
                m_dir / ("game-" + std::to_string(bundleSize)), kBundles, bundleSize);
        }
        return *game;
    }
    fs::path path(const std::string& name) const { return m_dir / name; }

private:
    Scratch() {
        m_dir = bench::makeScratchDirectory(fs::temp_directory_path(), "gi-install-bench");
    }
    fs::path m_dir;
    std::map<std::uint64_t, std::unique_ptr<bench::GeneratedGame>> m_games;
};

using bench::ChildRun;
using bench::runChild;

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// One install of the game onto a fresh device, in a child process; nullopt when it failed.
std::optional<bench::InstallFigures> install(const bench::GeneratedGame& game) {
    const fs::path device = Scratch::get().path("device");
    fs::remove_all(device);
    const ChildRun run = runChild({selfPath(), "--install-child", game.package().string(),
                                   device.string(), std::to_string(game.bundleSize())});
    fs::remove_all(device);
    if (run.exitCode != 0) {
        return std::nullopt;
    }
    bench::InstallFigures figures = bench::InstallFigures::fromLine(run.output);
    if (figures.bundlesFound != static_cast<std::uint64_t>(game.bundles())) {
        return std::nullopt;
    }
    return figures;
}

struct ZstdTimes {
    double decompress = 0;  // zstd -d alone, its output left in the page cache
    double durable = 0;     // zstd -d and then a sync of its output, like the installer's
};

// `zstd -d` of every bundle of the game, one after another, at the installer workers' priority,
// each output synced to disk before the next starts.
ZstdTimes zstdOneAfterAnother(const bench::GeneratedGame& game) {
    const fs::path out = Scratch::get().path("zstd-out");
    ZstdTimes times;
    for (int i = 0; i < game.bundles(); ++i) {
        const ChildRun run = runChild({"nice", "-n", "19", "zstd", "-d", "-q", "-f", "-o",
                                       out.string(), game.bundle(i).string()});
        const ChildRun sync = runChild({"sync", "--data", out.string()});
        if (run.exitCode != 0 || sync.exitCode != 0) {
            std::fprintf(stderr, "zstd -d or sync failed on %s\n", game.bundle(i).c_str());
            std::exit(1);
        }
        times.decompress += run.seconds;
        times.durable += run.seconds + sync.seconds;
        fs::remove(out);
    }
    return times;
}

// The install against zstd, in turns, best of the iterations for each side so that a burst of
// other work on the machine does not decide the figure; the slowest frame is the worst of all.
void BM_InstallVsZstd(benchmark::State& state) {
    const bench::GeneratedGame& game = Scratch::get().game(fullBundleSize());
    double installBest = 1e9;
    double zstdBest = 1e9;
    double zstdDecompressBest = 1e9;
    double slowestFrame = 0;
    double peak = 0;
    double frames = 0;
    double slowFrames = 0;
    for (auto _ : state) {
        const auto figures = install(game);
        if (!figures) {
            state.SkipWithError("the install failed");
            return;
        }
        installBest = std::min(installBest, figures->installSeconds);
        slowestFrame = std::max(slowestFrame, figures->slowestFrameMs);
        peak = std::max(peak, figures->peakRssMiB);
        frames += static_cast<double>(figures->frames);
        slowFrames += static_cast<double>(figures->slowFrames);
        const ZstdTimes zstd = zstdOneAfterAnother(game);
        zstdBest = std::min(zstdBest, zstd.durable);
        zstdDecompressBest = std::min(zstdDecompressBest, zstd.decompress);
    }
    const double mib =
        static_cast<double>(game.bundleSize() * kBundles) / static_cast<double>(kMiB);
    state.counters["game_MiB"] = mib;
    state.counters["install_s"] = installBest;
    state.counters["zstd_s"] = zstdBest;
    state.counters["speed_vs_zstd"] = zstdBest / installBest;  // goal >= 0.9
    // For comparison only: zstd -d without the sync, so its output not yet on disk.
    state.counters["zstd_unsynced_s"] = zstdDecompressBest;
    state.counters["speed_vs_zstd_unsynced"] = zstdDecompressBest / installBest;
    state.counters["slowest_frame_ms"] = slowestFrame;  // goal < 16
    state.counters["frames"] = frames;                  // over every iteration
    state.counters["frames_over_16ms"] = slowFrames;
    state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_InstallVsZstd)
    ->Iterations(quick() ? 1 : 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Another process floods the disk with synced writes, as other apps do, until it is stopped.
[[noreturn]] void floodDisk(const fs::path& file) {
    std::vector<std::uint8_t> block(4 * kMiB, 0x5A);
    for (;;) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (int i = 0; fd >= 0 && i < 16; ++i) {
            if (::write(fd, block.data(), block.size()) < 0 || ::fdatasync(fd) != 0) {
                break;
            }
        }
        ::close(fd);
    }
}

// The slowest main-thread frame of three installs while another process floods the same disk
// with synced writes, beside the slowest frame of three installs without it.
void BM_SlowestFrameUnderDiskFlood(benchmark::State& state) {
    const bench::GeneratedGame& game = Scratch::get().game(fullBundleSize());
    double flooded = 0;
    double quiet = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const auto figures = install(game);
            if (!figures) {
                state.SkipWithError("the install failed");
                return;
            }
            quiet = std::max(quiet, figures->slowestFrameMs);
        }
        const bench::BackgroundChild flood(
            {selfPath(), "--flood-disk", Scratch::get().path("flood").string()});
        for (int i = 0; i < 3; ++i) {
            const auto figures = install(game);
            if (!figures) {
                state.SkipWithError("the install failed");
                return;
            }
            flooded = std::max(flooded, figures->slowestFrameMs);
        }
    }
    std::error_code ignored;
    fs::remove(Scratch::get().path("flood"), ignored);
    state.counters["flooded_slowest_frame_ms"] = flooded;  // goal <= 16
    state.counters["quiet_slowest_frame_ms"] = quiet;
}
BENCHMARK(BM_SlowestFrameUnderDiskFlood)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak memory of an install of eight bundles at the full size against a quarter of it: the
// installer streams, so the two should match.
void BM_InstallPeakMemory(benchmark::State& state) {
    const bench::GeneratedGame& large = Scratch::get().game(fullBundleSize());
    const bench::GeneratedGame& small = Scratch::get().game(fullBundleSize() / 4);
    double peakLarge = 0;
    double peakSmall = 0;
    for (auto _ : state) {
        const auto largeFigures = install(large);
        const auto smallFigures = install(small);
        if (!largeFigures || !smallFigures) {
            state.SkipWithError("the install failed");
            return;
        }
        peakLarge = largeFigures->peakRssMiB;
        peakSmall = smallFigures->peakRssMiB;
    }
    state.counters["large_bundle_MiB"] = static_cast<double>(large.bundleSize() / kMiB);
    state.counters["small_bundle_MiB"] = static_cast<double>(small.bundleSize() / kMiB);
    state.counters["large_peak_rss_MiB"] = peakLarge;
    state.counters["small_peak_rss_MiB"] = peakSmall;
    state.counters["large_vs_small"] = peakLarge / peakSmall;  // goal: about 1
}
BENCHMARK(BM_InstallPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--install-child") {
        return bench::runInstallChild(argv[2], argv[3], std::stoull(argv[4]));
    }
    if (argc == 3 && std::string(argv[1]) == "--flood-disk") {
        floodDisk(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
