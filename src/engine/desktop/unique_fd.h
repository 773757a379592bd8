// An owned POSIX file descriptor, closed when the owner ends, plus the read and write loops that
// the desktop services share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace engine::desktop {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    // Closes now and reports the error close() gives (deferred write errors surface here).
    std::error_code close();

private:
    int m_fd = -1;
};

// Opens a regular file for reading; the error code is set on failure. Every reader of an input
// file opens it here: the open never blocks (a FIFO or a device without a writer would hang it),
// and anything but a regular file is refused with notARegularFile().
UniqueFd openForReading(const std::filesystem::path& path, std::error_code& error);
// The error of a path that names a FIFO, a device, a socket or a directory.
std::error_code notARegularFile();
// Creates or truncates for writing (mode 0644); the error code is set on failure.
UniqueFd openForWriting(const std::filesystem::path& path, bool exclusive, std::error_code& error);

// Reads until the buffer is full or the file ends; gives the count read, or sets the error.
std::size_t readFully(int fd, std::span<std::uint8_t> buffer, std::error_code& error);
// The same from a position of the file, leaving the file offset alone.
std::size_t readFullyAt(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset,
                        std::error_code& error);
// Writes the whole buffer, retrying short writes; sets the error on failure.
void writeFully(int fd, std::span<const std::uint8_t> buffer, std::error_code& error);
// The same at a position of the file, leaving the file offset alone, so that several threads can
// write one file.
void writeFullyAt(int fd, std::span<const std::uint8_t> buffer, std::uint64_t offset,
                  std::error_code& error);

// Starts writing back the given byte range of a file without waiting for it, so that a later sync
// has little left to do. Only a hint: a failure shows at the sync.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t length);
// Puts a file's data (and the size needed to read it back) on disk; sets the error on failure. A
// file that cannot be synced at all, a device node or a pipe, has nothing to put on disk.
void syncData(int fd, std::error_code& error);

// The calling thread's last error as an error code.
std::error_code lastError();

// The descriptors the process may hold open at once (its soft limit); the largest size_t when
// there is no limit. The services that hold many share it out.
std::size_t descriptorLimit();

}  // namespace engine::desktop
