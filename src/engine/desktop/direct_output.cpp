#include "engine/desktop/direct_output.h"

#include <fcntl.h>

#include <cerrno>

#include "engine/desktop/unique_fd.h"

namespace engine::desktop {

bool setDirect(int fd, bool direct) noexcept {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

void DirectOutput::writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                           std::error_code& error) {
    if (!aligned(bytes, offset) || !useDirect(true)) {
        writeBuffered(bytes, offset, error);
        return;
    }
    writeFullyAt(m_fd, bytes, offset, error);
    // A file system that takes the flag but not the write (it needs a finer alignment, or
    // direct writes of its own kind) gets the bytes through the page cache, now and from here on;
    // the bytes a short direct write moved are written again, the same.
    if (error == std::errc::invalid_argument) {
        m_refused = true;
        writeBuffered(bytes, offset, error);
    }
}

bool DirectOutput::aligned(std::span<const std::uint8_t> bytes, std::uint64_t offset) const {
    return !m_refused && reinterpret_cast<std::uintptr_t>(bytes.data()) % kAlignment == 0 &&
           bytes.size() % kAlignment == 0 && offset % kAlignment == 0;
}

bool DirectOutput::useDirect(bool direct) {
    if (m_direct == direct) {
        return true;
    }
    if (!setDirect(m_fd, direct)) {
        m_refused = m_refused || direct;
        return false;
    }
    m_direct = direct;
    return true;
}

void DirectOutput::writeBuffered(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                 std::error_code& error) {
    if (!useDirect(false)) {
        error = lastError();
        return;
    }
    writeFullyAt(m_fd, bytes, offset, error);
    if (!error) {
        startWriteback(m_fd, offset, bytes.size());
    }
}

}  // namespace engine::desktop
