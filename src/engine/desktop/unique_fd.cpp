#include "engine/desktop/unique_fd.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace engine::desktop {

// Offsets are 64-bit file positions; where off_t is narrower (32-bit Android without large-file
// support) the casts below would cut them without a word.
static_assert(sizeof(off_t) == sizeof(std::uint64_t), "file offsets need a 64-bit off_t");

UniqueFd::~UniqueFd() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::error_code UniqueFd::close() {
    if (m_fd < 0) {
        return {};
    }
    // The descriptor is gone after close() even when it reports an error, so never retry.
    int result = ::close(release());
    return result == 0 ? std::error_code{} : lastError();
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

namespace {

class FileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file kind"; }
    std::string message(int) const override { return "Not a regular file"; }
};

}  // namespace

std::error_code notARegularFile() {
    static const FileKindCategory category;
    return {1, category};
}

UniqueFd openForReading(const std::filesystem::path& path, std::error_code& error) {
    // O_NONBLOCK only for the open itself: a regular file reads the same either way, and the
    // flag is cleared once the file is known to be one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        error = lastError();
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastError();
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        error = notARegularFile();
        return {};
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = lastError();
        return {};
    }
    error.clear();
    return fd;
}

UniqueFd openForWriting(const std::filesystem::path& path, bool exclusive, std::error_code& error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0644);
    error = fd < 0 ? lastError() : std::error_code{};
    return UniqueFd(fd);
}

namespace {

// Repeats `call(done)`, one system call that moves the bytes from `done` on, until `size` bytes
// have moved, the call moves none (the end of the file) or it fails other than by an interrupt.
template <class Call>
std::size_t transferFully(std::size_t size, std::error_code& error, const Call& call) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = call(done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = lastError();
            return done;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    error.clear();
    return done;
}

// A write that moves nothing would repeat forever; it is reported as failed instead.
void checkWritten(std::size_t written, std::size_t size, std::error_code& error) {
    if (!error && written < size) {
        error = std::make_error_code(std::errc::io_error);
    }
}

}  // namespace

std::size_t readFully(int fd, std::span<std::uint8_t> buffer, std::error_code& error) {
    return transferFully(buffer.size(), error, [&](std::size_t done) {
        return ::read(fd, buffer.data() + done, buffer.size() - done);
    });
}

std::size_t readFullyAt(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset,
                        std::error_code& error) {
    return transferFully(buffer.size(), error, [&](std::size_t done) {
        return ::pread(fd, buffer.data() + done, buffer.size() - done,
                       static_cast<off_t>(offset + done));
    });
}

void writeFully(int fd, std::span<const std::uint8_t> buffer, std::error_code& error) {
    const std::size_t written = transferFully(buffer.size(), error, [&](std::size_t done) {
        return ::write(fd, buffer.data() + done, buffer.size() - done);
    });
    checkWritten(written, buffer.size(), error);
}

void writeFullyAt(int fd, std::span<const std::uint8_t> buffer, std::uint64_t offset,
                  std::error_code& error) {
    const std::size_t written = transferFully(buffer.size(), error, [&](std::size_t done) {
        return ::pwrite(fd, buffer.data() + done, buffer.size() - done,
                        static_cast<off_t>(offset + done));
    });
    checkWritten(written, buffer.size(), error);
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

void syncData(int fd, std::error_code& error) {
    int result = 0;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    error = result != 0 && errno != EINVAL && errno != ENOTSUP ? lastError() : std::error_code{};
}

std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace engine::desktop
