#include "engine/desktop/bundle_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace engine::desktop {

BundleSource::BundleSource(std::shared_ptr<const UniqueFd> fd, std::uint64_t offset,
                           std::uint64_t length)
    : m_fd(std::move(fd)), m_offset(offset), m_length(length) {}

BundleSource BundleSource::open(const std::filesystem::path& path, std::error_code& error) {
    auto fd = std::make_shared<UniqueFd>(openForReading(path, error));
    struct stat info {};
    if (!error && ::fstat(fd->get(), &info) != 0) {
        error = lastError();
    } else if (!error && !S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    const std::uint64_t length = error ? 0 : static_cast<std::uint64_t>(info.st_size);
    return BundleSource(std::move(fd), 0, length);
}

std::size_t BundleSource::readAt(std::uint64_t position, std::span<std::uint8_t> buffer,
                                 std::error_code& error) const {
    error.clear();
    if (position >= m_length) {
        return 0;
    }
    buffer = buffer.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_length - position)));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = ::pread(m_fd->get(), buffer.data() + done, buffer.size() - done,
                                      static_cast<off_t>(m_offset + position + done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = lastError();
            return done;
        }
        if (count == 0) {
            break;  // the file is shorter than the stretch: what follows reads as missing
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

void BundleSource::adviseSequential() const {
    ::posix_fadvise(m_fd->get(), static_cast<off_t>(m_offset), static_cast<off_t>(m_length),
                    POSIX_FADV_SEQUENTIAL);
}

}  // namespace engine::desktop
