// Content known frame by frame, on real data: a name-sorted tar of /usr/lib/x86_64-linux-gnu and
// /usr/share cut to 1 GiB (libraries, text, images: the mix of compressible and incompressible
// bytes that game assets have, never a repeated block).
//   - An extraction killed at 70% of the bundle, then run again, against a full run: the rerun
//     reads back the frames the kill left and extracts only the rest (goal: <= 0.35x). Beside it,
//     on disk, the least any rerun can take there: the kept 70% read back and the other 30%
//     written, straight to the disk on several threads, with no decoding and no checks.
//   - `game-installer verify` of a game of that bundle against `cksum` of the same file, the
//     page cache warm for both (goal: <= 1.0x).
// Every run is a whole process, timed side by side in turns, best of the iterations; the output
// lies on the disk of the temporary directory, and each extraction ends with its output synced.
// GI_BENCH_BASELINE may name another build of this benchmark, whose extraction is then timed in
// the same turns (its figures prefixed "baseline_"), so that two builds compare side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
    double floor = 1e9;
};

// A buffer of `size` bytes aligned to 2 MiB and backed by huge pages where the system has them,
// so that a direct transfer moves a few large pieces, as the app's frame buffers do.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size) : m_size(size + kAlignment) {
        m_mapping =
            ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_mapping == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        const auto address = reinterpret_cast<std::uintptr_t>(m_mapping);
        m_data = reinterpret_cast<char*>((address + kAlignment - 1) & ~(kAlignment - 1));
        ::madvise(m_data, size, MADV_HUGEPAGE);
        std::memset(m_data, 0x5a, size);
    }
    ~AlignedBuffer() { ::munmap(m_mapping, m_size); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* data() const { return m_data; }

private:
    static constexpr std::uintptr_t kAlignment = std::uintptr_t{2} << 20;
    std::size_t m_size;
    void* m_mapping;
    char* m_data;
};

int openDirectOrExit(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_DIRECT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

// The disk's own floor for a rerun: the first 70% of the full run's `output` read back and the
// other 30% written to a file beside it and synced, straight to the disk by 8 threads in 4 MiB
// pieces, reads and writes in flight together. The seconds it takes.
double rerunFloor(const fs::path& output) {
    constexpr std::uint64_t kPiece = std::uint64_t{4} << 20;
    const std::uint64_t readSize = kSize * 7 / 10 / kPiece * kPiece;
    const std::uint64_t writeSize = kSize - readSize;
    const fs::path written = output.string() + ".floor";
    const int in = openDirectOrExit(output, O_RDONLY);
    const int out = openDirectOrExit(written, O_WRONLY | O_CREAT | O_TRUNC);
    std::atomic<std::uint64_t> nextRead{0};
    std::atomic<std::uint64_t> nextWrite{0};
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    for (int i = 0; i < 8; ++i) {
        buffers.push_back(std::make_unique<AlignedBuffer>(kPiece));
    }
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (const auto& buffer : buffers) {
            threads.emplace_back([&, data = buffer->data()] {
                // Reads and writes alternate on each thread, so both are in flight all along.
                for (bool more = true; more;) {
                    more = false;
                    if (const std::uint64_t at = nextRead.fetch_add(kPiece); at < readSize) {
                        failed = failed || ::pread(in, data, kPiece, static_cast<off_t>(at)) !=
                                               static_cast<ssize_t>(kPiece);
                        more = true;
                    }
                    if (const std::uint64_t at = nextWrite.fetch_add(kPiece); at < writeSize) {
                        failed = failed || ::pwrite(out, data, kPiece, static_cast<off_t>(at)) !=
                                               static_cast<ssize_t>(kPiece);
                        more = true;
                    }
                }
            });
        }
    }
    failed = failed || ::fdatasync(out) != 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(in);
    ::close(out);
    fs::remove(written);
    if (failed) {
        std::fprintf(stderr, "the rerun's floor could not read or write %s\n", output.c_str());
        std::exit(1);
    }
    return seconds;
}

// One full run and one rerun after a kill at 70%, each best kept in `best`; on disk also the
// disk's floor for the rerun.
void timeRerun(const std::string& program, const fs::path& output, bool onDisk, RerunTimes& best) {
    const Inputs& inputs = Inputs::get();
    const std::vector<std::string> extract = {program, "--extract", inputs.bundle().string(),
                                              output.string()};
    fs::remove(output);
    bench::runOrExit({"sync"});
    best.full = std::min(best.full, bench::runOrExit(extract).seconds);
    if (onDisk) {
        bench::runOrExit({"sync"});
        best.floor = std::min(best.floor, rerunFloor(output));
    }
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

void report(benchmark::State& state, const std::string& prefix, const RerunTimes& best,
            bool onDisk) {
    state.counters[prefix + "full_s"] = best.full;
    state.counters[prefix + "rerun_s"] = best.rerun;
    state.counters[prefix + "rerun_vs_full"] = best.rerun / best.full;  // goal <= 0.35
    if (onDisk) {
        state.counters[prefix + "floor_s"] = best.floor;
        state.counters[prefix + "floor_vs_full"] = best.floor / best.full;
    }
}

// Argument 0: the output on disk; 1: in memory.
void BM_RerunAfterAKillAt70VsFullRun(benchmark::State& state) {
    const bool onDisk = state.range(0) == 0;
    const fs::path output = Inputs::get().output(!onDisk);
    const char* baselineProgram = std::getenv("GI_BENCH_BASELINE");
    RerunTimes best;
    RerunTimes baseline;
    for (auto _ : state) {
        timeRerun(self(), output, onDisk, best);
        if (baselineProgram != nullptr) {
            timeRerun(baselineProgram, output, onDisk, baseline);
        }
    }
    report(state, "", best, onDisk);
    if (baselineProgram != nullptr) {
        report(state, "baseline_", baseline, onDisk);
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
