// Helpers for the content tests: a scratch directory, file contents, limits on file size, and
// polling or watching a background request until it is done.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace content_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with its content at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "gi-content-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Content that compresses somewhat (runs of words) but is not trivial, seeded for repeatability.
inline Bytes sampleContent(std::size_t size, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        if (random() % 4 == 0) {
            bytes.push_back(static_cast<std::uint8_t>(random()));
        } else {
            const char* word = (random() % 2 == 0) ? "bundle " : "asset data ";
            for (const char* c = word; *c != '\0' && bytes.size() < size; ++c) {
                bytes.push_back(static_cast<std::uint8_t>(*c));
            }
        }
    }
    return bytes;
}

inline Bytes randomContent(std::size_t size, std::uint32_t seed = 7) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until the predicate holds. Never a timing assertion: a hang is caught by the test
// runner's timeout.
template <class Predicate>
void pollUntil(Predicate done) {
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls until the predicate holds, for a wait that a fault could make endless (a worker stuck
// in a loop): past the limit the test fails and the run ends at once, as the stuck worker would
// keep its pool from ever joining. A bound against hanging, not a timing assertion.
template <class Predicate>
void pollUntilOrEndRun(Predicate done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "still waiting after " << limit.count() << " s";
            std::fflush(stdout);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Watches a background request to its end, reading it as fast as it can: its progress never falls
// and stays below 1 until it is done (progress is read first, so a 1 read means done already).
// Gives whether a progress between 0 and 1 was seen on the way.
template <class Request>
bool watchProgressToTheEnd(const Request& request) {
    float last = 0.0f;
    bool sawPartial = false;
    for (;;) {
        const float progress = request.progress();
        const bool done = request.isDone();
        EXPECT_GE(progress, last);
        last = progress;
        if (done) {
            return sawPartial;
        }
        EXPECT_LT(progress, 1.0f);
        sawPartial = sawPartial || progress > 0.0f;
    }
}

// Limits the size of files this process may write, as a full disk would, for the length of a
// scope. Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
};

// A file's pages in the kernel's page cache, by state; nullopt where it cannot tell: a kernel
// without the call, or a file system in memory, whose pages never reach a disk.
struct PageCounts {
    std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};
inline std::optional<PageCounts> pageCounts(const std::filesystem::path& path) {
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // 0: to the end of the file
    };
    constexpr long kCachestat = 451;  // the same number on every architecture
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    struct statfs fileSystem {};
    Range range;
    PageCounts counts{};
    const bool known = ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type != TMPFS_MAGIC &&
                       ::syscall(kCachestat, fd, &range, &counts, 0) == 0;
    ::close(fd);
    return known ? std::optional(counts) : std::nullopt;
}

// The pages of a file still waiting to reach the disk (dirty or being written back).
inline std::optional<std::uint64_t> pagesNotOnDisk(const std::filesystem::path& path) {
    const std::optional<PageCounts> counts = pageCounts(path);
    return counts ? std::optional(counts->dirty + counts->writeback) : std::nullopt;
}

// True when a command-line zstd is on the PATH.
inline bool haveZstdTool() {
    return std::system("zstd --version >/dev/null 2>&1") == 0;
}

}  // namespace content_test
