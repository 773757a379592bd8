// `game-installer run --headless --yes` of whole games, each run a process of its own timed from
// start to exit, against the zstd tool doing the same decompression: a game of eight bundles
// against `zstd -d` of them one after another and a sync of their output, and a game of one
// large bundle onto a device in memory against `zstd -d -T1` of it into memory, where the
// decompression alone decides. BENCH_QUICK=1 in the environment makes the games eight times
// smaller.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "generated_game.h"
#include "support/child_run.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

bool quick() {
    const char* value = std::getenv("BENCH_QUICK");
    return value != nullptr && std::string(value) == "1";
}

fs::path makeScratch(const fs::path& parent) {
    std::string pattern = (parent / "gi-run-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// A scratch directory removed with its content at the end.
class Scratch {
public:
    explicit Scratch(const fs::path& parent) : m_dir(makeScratch(parent)) {}
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const std::string& name) const { return m_dir / name; }

private:
    fs::path m_dir;
};

double run(const std::vector<std::string>& arguments) {
    const bench::ChildRun child = bench::runChild(arguments);
    if (child.exitCode != 0) {
        std::fprintf(stderr, "%s failed (exit code %d)\n", arguments[0].c_str(), child.exitCode);
        std::exit(1);
    }
    return child.seconds;
}

// The whole app on a fresh device; fails the benchmark unless every bundle arrived whole.
double headlessRun(const bench::GeneratedGame& game, const fs::path& device) {
    fs::remove_all(device);
    const double seconds = run({GI_GAME_INSTALLER, "run", "--package", game.package().string(),
                                "--device", device.string(), "--headless", "--yes"});
    for (int i = 0; i < game.bundles(); ++i) {
        const fs::path bundle = device / "files" / "Assets" / bench::bundleName(i);
        std::error_code error;
        if (fs::file_size(bundle, error) != game.bundleSize() || error) {
            std::fprintf(stderr, "the run did not install %s\n", bundle.c_str());
            std::exit(1);
        }
    }
    fs::remove_all(device);
    return seconds;
}

// Eight bundles through the app against `zstd -d` of each one after another and then a sync of
// their output; best of the iterations for each side, taken in turns.
void BM_HeadlessRunVsZstd(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame game(scratch / "game", 8, (quick() ? 16 : 128) * kMiB);
    double oursBest = 1e9;
    double zstdBest = 1e9;
    for (auto _ : state) {
        oursBest = std::min(oursBest, headlessRun(game, scratch / "device"));
        double zstd = 0;
        std::vector<std::string> sync{"sync", "--data"};
        for (int i = 0; i < game.bundles(); ++i) {
            const std::string out = (scratch / ("out" + std::to_string(i))).string();
            zstd += run({"zstd", "-d", "-q", "-f", "-o", out, game.bundle(i).string()});
            sync.push_back(out);
        }
        zstd += run(sync);
        zstdBest = std::min(zstdBest, zstd);
        for (int i = 0; i < game.bundles(); ++i) {
            fs::remove(scratch / ("out" + std::to_string(i)));
        }
    }
    state.counters["run_s"] = oursBest;
    state.counters["zstd_s"] = zstdBest;
    state.counters["run_vs_zstd"] = oursBest / zstdBest;  // goal <= 0.9
}
BENCHMARK(BM_HeadlessRunVsZstd)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One large bundle through the app onto a device in memory against `zstd -d -T1` of it into
// memory; skipped where /dev/shm has no room.
void BM_HeadlessRunOneBundleInMemory(benchmark::State& state) {
    const std::uint64_t size = (quick() ? 128 : 1024) * kMiB;
    std::error_code error;
    if (fs::space("/dev/shm", error).available < 3 * size || error) {
        state.SkipWithError("no room in /dev/shm");
        return;
    }
    Scratch scratch(fs::temp_directory_path());
    Scratch memory("/dev/shm");
    const bench::GeneratedGame game(scratch / "game", 1, size);
    double oursBest = 1e9;
    double zstdBest = 1e9;
    for (auto _ : state) {
        oursBest = std::min(oursBest, headlessRun(game, memory / "device"));
        const std::string out = (memory / "out").string();
        zstdBest = std::min(
            zstdBest, run({"zstd", "-d", "-T1", "-q", "-f", "-o", out, game.bundle(0).string()}));
        fs::remove(out);
    }
    state.counters["bundle_MiB"] = static_cast<double>(size / kMiB);
    state.counters["run_s"] = oursBest;
    state.counters["zstd_s"] = zstdBest;
    state.counters["run_vs_zstd"] = oursBest / zstdBest;  // goal <= 0.4
}
BENCHMARK(BM_HeadlessRunOneBundleInMemory)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
