#include "engine/desktop/frame_resume.h"

#include <algorithm>

#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {

bool holdsFrame(int fd, const FrameEntry& frame, std::span<std::uint8_t> piece) {
    std::error_code error;
    if (piece.size() >= frame.size) {
        const std::span<std::uint8_t> bytes = piece.first(frame.size);
        return readFullyAt(fd, bytes, frame.outputOffset, error) == frame.size && !error &&
               frameChecksum(bytes) == frame.checksum;
    }
    FrameHasher hasher;
    for (std::uint64_t done = 0; done < frame.size;) {
        const std::span<std::uint8_t> bytes = piece.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), frame.size - done)));
        if (readFullyAt(fd, bytes, frame.outputOffset + done, error) != bytes.size() || error) {
            return false;
        }
        hasher.update(bytes);
        done += bytes.size();
    }
    return hasher.digest() == frame.checksum;
}

std::size_t framesWithin(const FrameTable& table, std::uint64_t fileSize) {
    if (!table.checksummed) {
        return 0;
    }
    std::size_t count = 0;
    while (count < table.frames.size() &&
           table.frames[count].outputOffset + table.frames[count].size <= fileSize) {
        ++count;
    }
    return count;
}

}  // namespace engine::desktop
