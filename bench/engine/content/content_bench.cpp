// Extraction speed against the zstd tool, side-by-side extractions against one alone, and the
// peak memory of extracting a large bundle (measured in a fresh child process), all on cuts of
// real content (support/corpus.h). An extraction
// reports success only once its output is on disk, so the zstd tool's output is synced too before
// its time is taken.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_packer.h"
#include "support/child_run.h"
#include "support/corpus.h"
#include "support/extract_once.h"
#include "support/waking_recompressor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1u << 20;

// Where a bundle's content starts in the corpus: bundles of different seeds are different cuts.
std::uint64_t cutOffset(std::uint64_t seed) {
    return seed * 128 * kMiB;
}

// Packaged bundles made once per run in a scratch directory, removed at exit.
class Inputs {
public:
    static Inputs& get() {
        static Inputs inputs;
        return inputs;
    }
    ~Inputs() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        if (!m_memoryDir.empty()) {
            fs::remove_all(m_memoryDir, ignored);
        }
    }

    fs::path bundle(const std::string& name, std::uint64_t size, std::uint64_t seed,
                    const engine::desktop::PackOptions& options = {}) {
        fs::path packed = m_dir / name;
        if (!fs::exists(packed)) {
            bench::Corpus::get().writeCut(m_dir / "raw", cutOffset(seed), size);
            engine::desktop::packBundle(m_dir / "raw", packed, options);
            fs::remove(m_dir / "raw");
        }
        return packed;
    }
    fs::path output(const std::string& name) const { return m_dir / ("out-" + name); }
    // An output in memory (where the system has a memory file system), for figures about the
    // extraction's own work that the disk's speed must not decide.
    fs::path memoryOutput(const std::string& name) const {
        return m_memoryDir.empty() ? output(name) : m_memoryDir / ("out-" + name);
    }

private:
    Inputs() : m_dir(makeScratch(fs::temp_directory_path())) {
        // Room for the eight outputs with some to spare (a container may have a small one).
        constexpr std::uintmax_t kMemoryNeeded = std::uintmax_t{2} << 30;
        std::error_code error;
        const fs::space_info memory = fs::space("/dev/shm", error);
        if (!error && memory.available >= kMemoryNeeded) {
            m_memoryDir = makeScratch("/dev/shm");
        }
    }
    static fs::path makeScratch(const fs::path& parent) {
        return bench::makeScratchDirectory(parent, "gi-bench");
    }
    fs::path m_dir;
    fs::path m_memoryDir;
};

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Extracts the bundles side by side through one service and gives the wall time.
double extractAll(bench::WakingRecompressor& recompressor,
                  const std::vector<std::pair<fs::path, fs::path>>& jobs,
                  engine::ThreadPriority priority = engine::ThreadPriority::Low) {
    auto start = Clock::now();
    std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
    for (const auto& [source, destination] : jobs) {
        requests.push_back(recompressor.service().recompress(
            source, destination, engine::Compression::Uncompressed, 0, std::nullopt, priority));
    }
    for (const auto& request : requests) {
        recompressor.waitFor(*request);
        if (request->result() != 0) {
            std::fprintf(stderr, "extraction failed with code %d\n", request->result());
            std::exit(1);
        }
    }
    double elapsed = seconds(Clock::now() - start);
    for (const auto& job : jobs) {
        fs::remove(job.second);
    }
    return elapsed;
}

// The resident-set high-water of a program, in MiB. The kernel keeps the high-water of the
// process image before exec, so the program is started by a small fresh process (this binary in
// its --peak-rss-of mode) rather than forked straight from the large benchmark process.
double peakRssMiB(std::vector<std::string> program) {
    program.insert(program.begin(), {fs::read_symlink("/proc/self/exe").string(), "--peak-rss-of"});
    return std::stod(bench::runOrExit(program).output) / 1024.0;
}

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// One 256 MiB bundle through the service against `zstd -d` of the same file followed by a sync
// of its output, both at the lowest priority (the service's workers run niced, so the tool runs
// under `nice -n 19`). zstd -d alone, its output still in the page cache, is there for comparison.
void extractVsZstd(benchmark::State& state, const fs::path& bundle, std::uint64_t size) {
    fs::path ours = Inputs::get().output("ours");
    fs::path theirs = Inputs::get().output("zstd");
    bench::WakingRecompressor recompressor;
    // Best of the iterations for each side, taken in turns, so that a burst of other work on the
    // machine does not decide the figure.
    double oursBest = 1e9;
    double zstdBest = 1e9;
    double zstdUnsyncedBest = 1e9;
    for (auto _ : state) {
        oursBest = std::min(oursBest, extractAll(recompressor, {{bundle, ours}}));
        const double decompress = bench::runOrExit({"nice", "-n", "19", "zstd", "-d", "-q", "-f",
                                                    "-o", theirs.string(), bundle.string()})
                                      .seconds;
        const double sync = bench::runOrExit({"sync", "--data", theirs.string()}).seconds;
        zstdBest = std::min(zstdBest, decompress + sync);
        zstdUnsyncedBest = std::min(zstdUnsyncedBest, decompress);
        fs::remove(theirs);
    }
    double mib = static_cast<double>(size) / static_cast<double>(kMiB);
    state.counters["ours_MiB_per_s"] = mib / oursBest;
    state.counters["zstd_MiB_per_s"] = mib / zstdBest;
    state.counters["speed_vs_zstd"] = zstdBest / oursBest;  // goal >= 0.9
    state.counters["zstd_unsynced_MiB_per_s"] = mib / zstdUnsyncedBest;
    state.counters["speed_vs_zstd_unsynced"] = zstdUnsyncedBest / oursBest;
}

void BM_ExtractOneBundleVsZstd(benchmark::State& state) {
    const std::uint64_t size = 256 * kMiB;
    extractVsZstd(state, Inputs::get().bundle("one-256", size, 1), size);
}
BENCHMARK(BM_ExtractOneBundleVsZstd)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for a bundle of one stream, which decodes on one thread as zstd does.
void BM_ExtractOneStreamVsZstd(benchmark::State& state) {
    const std::uint64_t size = 256 * kMiB;
    engine::desktop::PackOptions oneStream;
    oneStream.frameSize = 0;
    extractVsZstd(state, Inputs::get().bundle("stream-256", size, 1, oneStream), size);
}
BENCHMARK(BM_ExtractOneStreamVsZstd)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight 128 MiB bundles side by side against the slowest of them extracted alone, at the
// priority given as argument (0 Low, 2 Normal): on a machine busy with other work, Low workers
// only get the idle cores, so Normal shows how the extraction itself scales. The outputs go to
// memory where the system has it: on a disk, eight outputs take eight times one's writing, which
// would measure the disk rather than how the extraction scales across cores.
void BM_EightBundlesSideBySide(benchmark::State& state) {
    const auto priority = static_cast<engine::ThreadPriority>(state.range(0));
    std::vector<std::pair<fs::path, fs::path>> jobs;
    for (int i = 0; i < 8; ++i) {
        std::string name = "eight-" + std::to_string(i);
        jobs.emplace_back(Inputs::get().bundle(name, 128 * kMiB, 10 + static_cast<unsigned>(i)),
                          Inputs::get().memoryOutput(name));
    }
    bench::WakingRecompressor recompressor;
    // Best of the iterations for each side, so that a burst of other work on the machine does
    // not decide the figure.
    double bestTogether = 1e9;
    double bestSlowest = 1e9;
    for (auto _ : state) {
        double slowest = 0;
        for (const auto& job : jobs) {
            slowest = std::max(slowest, extractAll(recompressor, {job}, priority));
        }
        bestSlowest = std::min(bestSlowest, slowest);
        bestTogether = std::min(bestTogether, extractAll(recompressor, jobs, priority));
    }
    state.counters["slowest_alone_s"] = bestSlowest;
    state.counters["side_by_side_s"] = bestTogether;
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
    state.counters["side_by_side_vs_slowest"] = bestTogether / bestSlowest;  // goal <= 1.3
}
BENCHMARK(BM_EightBundlesSideBySide)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak resident memory of a fresh process extracting a 1 GiB bundle, beside `zstd -d`'s.
void BM_PeakMemoryOneGiB(benchmark::State& state) {
    fs::path bundle = Inputs::get().bundle("one-1024", 1024 * kMiB, 3);
    fs::path out = Inputs::get().output("memory");
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        ours = peakRssMiB({selfPath(), "--extract-child", bundle.string(), out.string()});
        fs::remove(out);
        theirs = peakRssMiB({"zstd", "-d", "-q", "-f", "-o", out.string(), bundle.string()});
        fs::remove(out);
    }
    state.counters["peak_rss_MiB"] = ours;  // goal < 64
    state.counters["zstd_peak_rss_MiB"] = theirs;
}
BENCHMARK(BM_PeakMemoryOneGiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory of a fresh process extracting eight bundles of one stream side by side:
// each stream's decoder holds its whole window (8 MiB at level 19, as for 16 MiB of input or
// more), which the shared budget must bound too.
void BM_PeakMemoryEightOneStream(benchmark::State& state) {
    engine::desktop::PackOptions oneStream;
    oneStream.frameSize = 0;
    oneStream.level = 19;  // a window of 8 MiB, as a bundle packed for size has
    std::vector<std::string> program{selfPath(), "--extract-many-child"};
    for (int i = 0; i < 8; ++i) {
        std::string name = "stream-" + std::to_string(i);
        program.push_back(Inputs::get()
                              .bundle(name, 16 * kMiB, 20 + static_cast<unsigned>(i), oneStream)
                              .string());
        program.push_back(Inputs::get().output(name).string());
    }
    double ours = 0;
    for (auto _ : state) {
        ours = peakRssMiB(program);
        for (std::size_t i = 3; i < program.size(); i += 2) {
            fs::remove(program[i]);
        }
    }
    state.counters["peak_rss_MiB"] = ours;  // goal <= 64
}
BENCHMARK(BM_PeakMemoryEightOneStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Extracts the pairs of source and destination given side by side through one service.
int extractManyOnce(int count, char** paths) {
    std::vector<std::pair<fs::path, fs::path>> jobs;
    for (int i = 0; i + 1 < count; i += 2) {
        jobs.emplace_back(paths[i], paths[i + 1]);
    }
    bench::WakingRecompressor recompressor;
    extractAll(recompressor, jobs);
    return 0;
}

// Runs the program given after the flag and prints its peak resident set in KiB.
int printPeakRss(char** program) {
    pid_t child = ::fork();
    if (child == 0) {
        ::execvp(program[0], program);
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract-child") {
        return bench::extractOnce(argv[2], argv[3], engine::ThreadPriority::Low);
    }
    if (argc > 2 && std::string(argv[1]) == "--extract-many-child") {
        return extractManyOnce(argc - 2, argv + 2);
    }
    if (argc > 2 && std::string(argv[1]) == "--peak-rss-of") {
        return printPeakRss(argv + 2);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
