#include "installer/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace installer {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Closes the descriptor however the caller ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closing can report a delayed write error, so it is checked where it matters.
    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// The temporary files this process is writing now, on any thread: only these are no leftovers.
class TemporariesInFlight {
public:
    void add(const fs::path& path) {
        const std::lock_guard lock(m_mutex);
        m_paths.insert(path.filename().string());
    }
    void remove(const fs::path& path) {
        const std::lock_guard lock(m_mutex);
        m_paths.erase(path.filename().string());
    }
    bool contains(const std::string& name) {
        const std::lock_guard lock(m_mutex);
        return m_paths.contains(name);
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
};

TemporariesInFlight& temporariesInFlight() {
    static TemporariesInFlight instance;
    return instance;
}

}  // namespace

// Removes the temporary file unless it has been renamed into place, and takes it out of flight.
// A removal that fails leaves a leftover, which the next replacement of the target removes.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_kept) {
            ::unlink(m_path.c_str());
        }
        temporariesInFlight().remove(m_path);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    fs::path m_path;
    bool m_kept = false;
};

namespace {

// Only each number's uniqueness matters (and O_EXCL decides in the end), so any ordering would do.
std::atomic<unsigned> s_temporaryCounter{0};

// A new file beside the target, named after it so that a leftover is recognisable. It is in
// flight before it exists, so that no removal of leftovers on another thread takes it; the caller
// takes it out of flight again (TemporaryFile).
int createTemporary(const fs::path& target, fs::path& created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        candidate += ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(s_temporaryCounter.fetch_add(1));
        temporariesInFlight().add(candidate);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = std::move(candidate);
            return fd;
        }
        const int error = errno;
        temporariesInFlight().remove(candidate);
        if (error != EEXIST) {
            fail("cannot create a temporary file for", target, error);
        }
    }
    fail("cannot create a temporary file for", target, EEXIST);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void copyAll(const fs::path& source, int to, const fs::path& target) {
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) {
        fail("cannot open", source, errno);
    }
    std::array<char, 1 << 20> chunk;
    for (;;) {
        const ssize_t got = ::read(from.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read", source, errno);
        }
        if (got == 0) {
            return;
        }
        writeAll(to, {chunk.data(), static_cast<std::size_t>(got)}, target);
    }
}

fs::path parentOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Writes the target's new content into a temporary file beside it and flushes it to disk:
// 1. a temporary file beside the target is created and `write` fills it;
// 2. it is flushed to disk and closed (a delayed write error shows here).
// Any failure removes the temporary file. The caller renames it over the target (3, which replaces
// the target atomically) and takes it out of flight. A crash before 3 leaves the old target and a
// leftover temporary file, which the next replacement of that target removes. The caller syncs the
// directory when the new name must be durable.
template <class Write>
std::unique_ptr<TemporaryFile> stageThroughTemporary(const fs::path& target, const Write& write) {
    removeLeftoverTemporaries(target);
    fs::path temporaryPath;
    FileDescriptor fd(createTemporary(target, temporaryPath));
    auto temporary = std::make_unique<TemporaryFile>(std::move(temporaryPath));
    write(fd.get());
    if (::fsync(fd.get()) != 0) {
        fail("cannot flush", target, errno);
    }
    if (fd.close() != 0) {
        fail("cannot write", target, errno);
    }
    return temporary;
}

void renameOver(TemporaryFile& temporary, const fs::path& target) {
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        fail("cannot replace", target, errno);
    }
    temporary.keep();
}

}  // namespace

// A process killed between creating its temporary file and the rename leaves that file behind,
// and so does a failed write whose removal of its temporary file failed too. Every such leftover
// is removed; only the temporary files of writes still going on in this process are kept.
void removeLeftoverTemporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + ".tmp.";
    std::error_code error;
    for (fs::directory_iterator entry(parentOf(target), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(prefix) && !temporariesInFlight().contains(name)) {
            ::unlink(entry->path().c_str());
        }
    }
}

OpenDirectory::OpenDirectory(fs::path directory)
    : m_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      m_directory(std::move(directory)) {
    if (m_fd < 0) {
        fail("cannot open the directory", m_directory, errno);
    }
}

OpenDirectory::~OpenDirectory() {
    ::close(m_fd);
}

void OpenDirectory::sync() const {
    // Some file systems cannot flush a directory at all; there is nothing more to do there.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        fail("cannot flush the directory", m_directory, errno);
    }
}

void syncDirectory(const fs::path& directory) {
    OpenDirectory(directory).sync();
}

StagedFile::StagedFile(fs::path target, std::string_view bytes)
    : m_target(std::move(target)),
      // Errors name the target: the temporary file is an implementation detail to the reader.
      m_temporary(stageThroughTemporary(m_target, [&](int fd) { writeAll(fd, bytes, m_target); })) {
}

StagedFile::~StagedFile() = default;

void StagedFile::commit() {
    renameOver(*m_temporary, m_target);
    m_temporary.reset();
    syncDirectory(parentOf(m_target));
}

void replaceWholeFile(const fs::path& path, std::string_view bytes) {
    StagedFile(path, bytes).commit();
}

void moveFileOver(const fs::path& source, const fs::path& target) {
    if (::rename(source.c_str(), target.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        fail("cannot move " + source.string() + " to", target, errno);
    }
    renameOver(*stageThroughTemporary(target, [&](int fd) { copyAll(source, fd, target); }),
               target);
    // The source lies in a directory that its owner discards anyway.
    ::unlink(source.c_str());
}

}  // namespace installer
