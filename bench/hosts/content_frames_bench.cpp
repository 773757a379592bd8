// Content known frame by frame, on real data: a name-sorted tar of /usr/lib/x86_64-linux-gnu and
// /usr/share cut to 1 GiB (libraries, text, images: the mix of compressible and incompressible
// bytes that game assets have, never a repeated block).
//   - An extraction killed at 70% of the bundle, then run again, against a full run: the rerun
//     reads back the frames the kill left and extracts only the rest (goal: <= 0.35x).
//   - `game-installer verify` of a game of that bundle against `cksum` of the same file, the
//     page cache warm for both (goal: <= 1.0x).
// Every run is a whole process, timed side by side in turns, best of the iterations; the output
// lies on the disk of the temporary directory, and each extraction ends with its output synced.
// GI_BENCH_BASELINE may name another build of this benchmark, whose extraction is then timed in
// the same turns (its figures prefixed "baseline_"), so that two builds compare side by side.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/content_frames.h"
#include "engine/desktop/bundle_packer.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/frame_manifest.h"
#include "support/child_run.h"
#include "support/extract_once.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kSize = std::uint64_t{1} << 30;

std::string self() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The data, its bundle and a device with it installed, made once for the whole run.
class Inputs {
public:
    static Inputs& get() {
        static Inputs inputs;
        return inputs;
    }
    ~Inputs() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
        fs::remove(output(true), ignored);
    }
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    const fs::path& data() const { return m_data; }
    const fs::path& bundle() const { return m_bundle; }
    // On the disk of the temporary directory, or in memory where the system has it (/dev/shm),
    // which leaves out the disk's share of the time, on a shared machine its noisiest part.
    fs::path output(bool inMemory) const {
        return inMemory && fs::is_directory("/dev/shm")
                   ? fs::path("/dev/shm") / ("gi-bench-frames-" + std::to_string(::getpid()))
                   : m_dir / "out";
    }
    fs::path device() const { return m_dir / "device"; }
    fs::path installed() const { return device() / "files" / "Assets" / "data"; }

private:
    Inputs() {
        m_dir = bench::makeScratchDirectory(fs::temp_directory_path(), "gi-bench-frames");
        m_data = m_dir / "usr.tar";
        m_bundle = m_dir / "data.bundle";
        bench::runOrExit(
            {"sh", "-c",
             "tar --sort=name -cf - /usr/lib/x86_64-linux-gnu /usr/share 2>/dev/null | "
             "head -c " +
                 std::to_string(kSize) + " > '" + m_data.string() + "'"});
        if (fs::file_size(m_data) != kSize) {
            std::fprintf(stderr, "the tar of /usr holds less than %llu bytes\n",
                         static_cast<unsigned long long>(kSize));
            std::exit(1);
        }
        engine::desktop::packBundle(m_data, m_bundle);
        installGame();
    }

    // What an install leaves: the bundle in Assets, the record naming it, the manifest.
    void installGame() {
        const fs::path files = device() / "files";
        fs::create_directories(files / "Assets");
        fs::copy_file(m_data, installed());
        std::ofstream(files / "Version.json")
            << R"({"m_version":"","m_bundles":[{"m_version":"1.0","m_name":"data"}],)"
            << R"("m_installing":false})";
        engine::FrameManifest manifest;
        manifest.set("Assets/data", engine::extractedContent(m_bundle, installed()));
        std::ofstream(files / engine::kManifestFileName, std::ios::binary) << manifest.encode();
    }

    fs::path m_dir;
    fs::path m_data;
    fs::path m_bundle;
};

std::uint64_t sizeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// An extraction in a child process, killed once its writer (which writes frames front to back)
// has written 70% of the output.
void killAt70(const std::string& program, const fs::path& bundle, const fs::path& output) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "--extract", bundle.c_str(), output.c_str(),
                nullptr);
        std::_Exit(127);
    }
    while (sizeOf(output) < kSize * 7 / 10) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the extraction ended before 70%%\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

struct RerunTimes {
    double full = 1e9;
    double rerun = 1e9;
};

// One full run and one rerun after a kill at 70%, each best kept in `best`.
void timeRerun(const std::string& program, const fs::path& output, RerunTimes& best) {
    const Inputs& inputs = Inputs::get();
    const std::vector<std::string> extract = {program, "--extract", inputs.bundle().string(),
                                              output.string()};
    fs::remove(output);
    bench::runOrExit({"sync"});
    best.full = std::min(best.full, bench::runOrExit(extract).seconds);
    fs::remove(output);
    killAt70(program, inputs.bundle(), output);
    // A player starts the installer again some time after the kill, by which time the kernel
    // has written back what the killed run left in the page cache; each run syncs only its own
    // output, as an install run does.
    bench::runOrExit({"sync"});
    best.rerun = std::min(best.rerun, bench::runOrExit(extract).seconds);
    bench::runOrExit({"cmp", "-s", inputs.data().string(), output.string()});
    fs::remove(output);
}

void report(benchmark::State& state, const std::string& prefix, const RerunTimes& best) {
    state.counters[prefix + "full_s"] = best.full;
    state.counters[prefix + "rerun_s"] = best.rerun;
    state.counters[prefix + "rerun_vs_full"] = best.rerun / best.full;  // goal <= 0.35
}

// Argument 0: the output on disk; 1: in memory.
void BM_RerunAfterAKillAt70VsFullRun(benchmark::State& state) {
    const fs::path output = Inputs::get().output(state.range(0) == 1);
    const char* baselineProgram = std::getenv("GI_BENCH_BASELINE");
    RerunTimes best;
    RerunTimes baseline;
    for (auto _ : state) {
        timeRerun(self(), output, best);
        if (baselineProgram != nullptr) {
            timeRerun(baselineProgram, output, baseline);
        }
    }
    report(state, "", best);
    if (baselineProgram != nullptr) {
        report(state, "baseline_", baseline);
    }
}
BENCHMARK(BM_RerunAfterAKillAt70VsFullRun)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VerifyVsCksum(benchmark::State& state) {
    const Inputs& inputs = Inputs::get();
    const std::vector<std::string> verify = {GI_GAME_INSTALLER, "verify", "--device",
                                             inputs.device().string()};
    const std::vector<std::string> cksum = {"cksum", inputs.installed().string()};
    bench::runOrExit(cksum);  // the page cache warm for both
    double verifyBest = 1e9;
    double cksumBest = 1e9;
    for (auto _ : state) {
        verifyBest = std::min(verifyBest, bench::runOrExit(verify).seconds);
        cksumBest = std::min(cksumBest, bench::runOrExit(cksum).seconds);
    }
    state.counters["verify_GiB_per_s"] = 1.0 / verifyBest;
    state.counters["cksum_GiB_per_s"] = 1.0 / cksumBest;
    state.counters["verify_vs_cksum"] = verifyBest / cksumBest;  // goal <= 1.0
}
BENCHMARK(BM_VerifyVsCksum)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) {
        return bench::extractOnce(argv[2], argv[3], engine::ThreadPriority::Normal);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
