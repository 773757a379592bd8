/*
 * Serves reads from one stretch of an open file: positions count from the start of the stretch,
 * and m_offset is added only when the file itself is addressed.
 */
#include "engine/desktop/bundle_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace engine::desktop {

BundleSource::BundleSource(std::shared_ptr<const UniqueFd> fd, std::uint64_t offset,
                           std::uint64_t length)
    : m_fd(std::move(fd)), m_offset(offset), m_length(length) {}

BundleSource BundleSource::open(const std::filesystem::path& path, std::error_code& error) {
    auto fd = std::make_shared<UniqueFd>(openForReading(path, error));
    struct stat info {};
    if (!error && ::fstat(fd->get(), &info) != 0) {
        error = lastError();
    }
    // A failed open or fstat gives a length of 0, so a read on the result returns 0 before it
    // reaches the descriptor.
    const std::uint64_t length = error ? 0 : static_cast<std::uint64_t>(info.st_size);
    return BundleSource(std::move(fd), 0, length);
}

std::size_t BundleSource::readAt(std::uint64_t position, std::span<std::uint8_t> buffer,
                                 std::error_code& error) const {
    error.clear();
    if (position >= m_length) {
        return 0;
    }
    // Clips the read to the stretch: with length 100, position 90 and a 64-byte buffer, 10 bytes
    // are asked for. The check above keeps the subtraction from wrapping.
    buffer = buffer.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_length - position)));
    // A file shorter than the stretch ends the read early: what follows reads as missing.
    return readFullyAt(m_fd->get(), buffer, m_offset + position, error);
}

void BundleSource::adviseSequential() const {
    ::posix_fadvise(m_fd->get(), static_cast<off_t>(m_offset), static_cast<off_t>(m_length),
                    POSIX_FADV_SEQUENTIAL);
}

}  // namespace engine::desktop
