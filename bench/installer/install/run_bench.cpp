// Whole processes timed from start to exit against the zstd tool doing the same work, on cuts of
// real content (support/corpus.h): `game-installer run --headless --yes` of games of one large
// bundle (to memory and to disk), of eight bundles, of 2000 small bundles and of one small one,
// and `game-installer pack` of a large bundle and of 2000 small ones. An install reports a bundle
// only once it is on disk, so the tool's output is synced too wherever the run's is. Each side's
// figure is the best of the iterations, taken in turns, so that a burst of other work on the
// machine does not decide it. BENCH_QUICK=1 in the environment makes the large games eight times
// smaller.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "generated_game.h"
#include "support/child_run.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr int kSmallBundles = 2000;
constexpr std::uint64_t kSmallBundleSize = 4096;

// The app under test: the build's, or another build's named by GI_BENCH_INSTALLER (to compare
// two builds side by side).
std::string installer() {
    const char* named = std::getenv("GI_BENCH_INSTALLER");
    return named != nullptr && *named != '\0' ? named : GI_GAME_INSTALLER;
}

bool quick() {
    const char* value = std::getenv("BENCH_QUICK");
    return value != nullptr && std::string(value) == "1";
}

std::uint64_t largeBundleSize() {
    return (quick() ? 128 : 1024) * kMiB;
}

// A scratch directory removed with its content at the end.
class Scratch {
public:
    explicit Scratch(const fs::path& parent)
        : m_dir(bench::makeScratchDirectory(parent, "gi-run-bench")) {}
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

// The games, each made once and shared by the benchmarks that run it, removed at exit.
class Games {
public:
    static const bench::GeneratedGame& get(int bundles, std::uint64_t bundleSize) {
        static Games games;
        auto& game = games.m_games[{bundles, bundleSize}];
        if (!game) {
            game = std::make_unique<bench::GeneratedGame>(
                games.m_scratch /
                    ("game-" + std::to_string(bundles) + "x" + std::to_string(bundleSize)),
                bundles, bundleSize);
        }
        return *game;
    }

private:
    Games() : m_scratch(fs::temp_directory_path()) {}
    Scratch m_scratch;  // declared first, so that it goes after the games in it
    std::map<std::pair<int, std::uint64_t>, std::unique_ptr<bench::GeneratedGame>> m_games;
};

// The best (least) figures of a side over the iterations.
struct Best {
    double seconds = 1e9;
    double cpuSeconds = 1e9;
    double peakRssMiB = 0;  // the largest, not the least

    void add(const bench::ChildRun& child) {
        seconds = std::min(seconds, child.seconds);
        cpuSeconds = std::min(cpuSeconds, child.cpuSeconds);
        peakRssMiB = std::max(peakRssMiB, child.peakRssMiB);
    }
    void add(double wall, double cpu) {
        seconds = std::min(seconds, wall);
        cpuSeconds = std::min(cpuSeconds, cpu);
    }
};

// Runs several programs one after another as one side of a comparison.
bench::ChildRun runAll(const std::vector<std::vector<std::string>>& programs) {
    bench::ChildRun total;
    for (const auto& program : programs) {
        const bench::ChildRun child = bench::runOrExit(program);
        total.seconds += child.seconds;
        total.cpuSeconds += child.cpuSeconds;
        total.peakRssMiB = std::max(total.peakRssMiB, child.peakRssMiB);
    }
    return total;
}

// The whole app on a fresh device; fails the benchmark unless every bundle arrived whole.
bench::ChildRun headlessRun(const bench::GeneratedGame& game, const fs::path& device) {
    fs::remove_all(device);
    const bench::ChildRun child =
        bench::runOrExit({installer(), "run", "--package", game.package().string(), "--device",
                          device.string(), "--headless", "--yes"});
    for (int i = 0; i < game.bundles(); ++i) {
        const fs::path bundle = device / "files" / "Assets" / bench::bundleName(i);
        std::error_code error;
        if (fs::file_size(bundle, error) != game.bundleSize() || error) {
            std::fprintf(stderr, "the run did not install %s\n", bundle.c_str());
            std::exit(1);
        }
    }
    fs::remove_all(device);
    return child;
}

void report(benchmark::State& state, const Best& ours, const Best& theirs, const char* name) {
    state.counters["run_s"] = ours.seconds;
    state.counters["run_cpu_s"] = ours.cpuSeconds;
    state.counters["peak_rss_MiB"] = ours.peakRssMiB;
    state.counters[std::string(name) + "_s"] = theirs.seconds;
    state.counters[std::string(name) + "_cpu_s"] = theirs.cpuSeconds;
    state.counters["run_vs_" + std::string(name)] = ours.seconds / theirs.seconds;
    state.counters["cpu_vs_" + std::string(name)] = ours.cpuSeconds / theirs.cpuSeconds;
}

// Hard links named as zstd's command line wants them (`NAME.zst`), so that one invocation of the
// tool decompresses every packaged bundle of a game into a directory.
std::vector<std::string> zstdNamedBundles(const bench::GeneratedGame& game, const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < game.bundles(); ++i) {
        const fs::path link = dir / (bench::bundleName(i) + ".zst");
        if (!fs::exists(link)) {
            fs::create_hard_link(game.bundle(i), link);
        }
        names.push_back(link.string());
    }
    return names;
}

std::vector<std::string> concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path().string());
    }
    return files;
}

// One large bundle through the app onto a device in memory against `zstd -d -T1` of it into
// memory, wall and CPU time; skipped where /dev/shm has no room.
void BM_OneBundleToMemory(benchmark::State& state) {
    const std::uint64_t size = largeBundleSize();
    std::error_code error;
    if (fs::space("/dev/shm", error).available < 3 * size || error) {
        state.SkipWithError("no room in /dev/shm");
        return;
    }
    Scratch memory("/dev/shm");
    const bench::GeneratedGame& game = Games::get(1, size);
    Best ours;
    Best zstd;
    for (auto _ : state) {
        ours.add(headlessRun(game, memory / "device"));
        const std::string out = (memory / "out").string();
        zstd.add(bench::runOrExit(
            {"zstd", "-d", "-T1", "-q", "-f", "-o", out, game.bundle(0).string()}));
        fs::remove(out);
    }
    state.counters["bundle_MiB"] = static_cast<double>(size / kMiB);
    report(state, ours, zstd, "zstd");
}
BENCHMARK(BM_OneBundleToMemory)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bundle onto a device on disk against `zstd -d -T1` and a sync of its output.
void BM_OneBundleToDisk(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(1, largeBundleSize());
    Best ours;
    Best zstd;
    for (auto _ : state) {
        ours.add(headlessRun(game, scratch / "device"));
        const std::string out = (scratch / "out").string();
        zstd.add(runAll({{"zstd", "-d", "-T1", "-q", "-f", "-o", out, game.bundle(0).string()},
                         {"sync", "--data", out}}));
        fs::remove(out);
    }
    state.counters["bundle_MiB"] = static_cast<double>(largeBundleSize() / kMiB);
    report(state, ours, zstd, "zstd");
}
BENCHMARK(BM_OneBundleToDisk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2000 bundles of 4 KiB onto a device on disk against one `zstd -d` invocation over all of them
// and a sync of its outputs.
void BM_SmallBundlesToDisk(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(kSmallBundles, kSmallBundleSize);
    const std::vector<std::string> inputs = zstdNamedBundles(game, scratch / "named");
    const fs::path out = scratch / "out";
    Best ours;
    Best zstd;
    for (auto _ : state) {
        ours.add(headlessRun(game, scratch / "device"));
        fs::create_directories(out);
        bench::ChildRun decompress = bench::runOrExit(
            concat({"zstd", "-d", "-q", "-f", "--output-dir-flat", out.string()}, inputs));
        const bench::ChildRun sync = bench::runOrExit(concat({"sync", "--data"}, filesIn(out)));
        zstd.add(decompress.seconds + sync.seconds, decompress.cpuSeconds + sync.cpuSeconds);
        fs::remove_all(out);
    }
    state.counters["bundles"] = kSmallBundles;
    report(state, ours, zstd, "zstd");
}
BENCHMARK(BM_SmallBundlesToDisk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A game of one 4 KiB bundle against `zstd -d` of it: what the app costs around the work.
void BM_OneSmallBundle(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(1, kSmallBundleSize);
    Best ours;
    Best zstd;
    for (auto _ : state) {
        ours.add(headlessRun(game, scratch / "device"));
        const std::string out = (scratch / "out").string();
        zstd.add(bench::runOrExit({"zstd", "-d", "-q", "-f", "-o", out, game.bundle(0).string()}));
        fs::remove(out);
    }
    report(state, ours, zstd, "zstd");
}
BENCHMARK(BM_OneSmallBundle)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight bundles of 128 MiB through the app onto a device on disk against `zstd -d` of each, one
// after another, and then one sync of their output; and against `cp` of their uncompressed
// content and a sync, the least any install can write.
void BM_EightBundlesToDisk(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(8, largeBundleSize() / 8);
    const fs::path out = scratch / "out";
    Best ours;
    Best zstd;
    Best cp;
    for (auto _ : state) {
        ours.add(headlessRun(game, scratch / "device"));
        fs::create_directories(out);
        std::vector<std::vector<std::string>> decompress;
        std::vector<std::string> copy{"cp"};
        for (int i = 0; i < game.bundles(); ++i) {
            const std::string target = (out / bench::bundleName(i)).string();
            decompress.push_back({"zstd", "-d", "-q", "-f", "-o", target, game.bundle(i).string()});
            copy.push_back(game.source(i).string());
        }
        const bench::ChildRun decompressed = runAll(decompress);
        const bench::ChildRun synced = bench::runOrExit(concat({"sync", "--data"}, filesIn(out)));
        zstd.add(decompressed.seconds + synced.seconds,
                 decompressed.cpuSeconds + synced.cpuSeconds);
        fs::remove_all(out);
        fs::create_directories(out);
        copy.push_back(out.string());
        const bench::ChildRun copied = bench::runOrExit(copy);
        const bench::ChildRun copySynced =
            bench::runOrExit(concat({"sync", "--data"}, filesIn(out)));
        cp.add(copied.seconds + copySynced.seconds, copied.cpuSeconds + copySynced.cpuSeconds);
        fs::remove_all(out);
    }
    report(state, ours, zstd, "zstd");
    state.counters["cp_s"] = cp.seconds;
    state.counters["run_vs_cp"] = ours.seconds / cp.seconds;
}
BENCHMARK(BM_EightBundlesToDisk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// `game-installer pack` of a game against the zstd tool compressing the same sources into a
// directory; `zstdArguments` start the tool's command line.
void packVsZstd(benchmark::State& state, const bench::GeneratedGame& game,
                const std::vector<std::string>& zstdArguments, const fs::path& scratch) {
    const fs::path out = scratch / "packed";
    std::vector<std::string> sources;
    for (int i = 0; i < game.bundles(); ++i) {
        sources.push_back(game.source(i).string());
    }
    Best ours;
    Best zstd;
    for (auto _ : state) {
        ours.add(bench::runOrExit({installer(), "pack", game.description().string(), "-o",
                                   out.string(), "--force", "--quiet"}));
        fs::remove_all(out);
        fs::create_directories(out);
        zstd.add(bench::runOrExit(concat(
            concat(zstdArguments, {"-q", "-f", "--output-dir-flat", out.string()}), sources)));
        fs::remove_all(out);
    }
    state.counters["pack_s"] = ours.seconds;
    state.counters["pack_cpu_s"] = ours.cpuSeconds;
    state.counters["zstd_s"] = zstd.seconds;
    state.counters["pack_vs_zstd"] = ours.seconds / zstd.seconds;
}

// One large bundle against `zstd -3 -T0` (every core) of its source.
void BM_PackOneBundle(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(1, largeBundleSize());
    packVsZstd(state, game, {"zstd", "-3", "-T0"}, scratch / "");
    state.counters["bundle_MiB"] = static_cast<double>(largeBundleSize() / kMiB);
}
BENCHMARK(BM_PackOneBundle)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2000 bundles of 4 KiB against one `zstd -3` invocation over all of them.
void BM_PackSmallBundles(benchmark::State& state) {
    Scratch scratch(fs::temp_directory_path());
    const bench::GeneratedGame& game = Games::get(kSmallBundles, kSmallBundleSize);
    packVsZstd(state, game, {"zstd", "-3"}, scratch / "");
}
BENCHMARK(BM_PackSmallBundles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
