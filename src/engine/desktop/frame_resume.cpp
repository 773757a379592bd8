#include "engine/desktop/frame_resume.h"

#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {

std::vector<bool> framesAlreadyWritten(int fd, std::uint64_t fileSize, const FrameTable& table,
                                       const std::atomic<bool>& stopping) {
    std::vector<bool> kept(table.frames.size(), false);
    if (!table.checksummed) {
        return kept;
    }
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < table.frames.size(); ++i) {
        const FrameEntry& frame = table.frames[i];
        if (stopping.load(std::memory_order_relaxed)) {
            break;
        }
        if (frame.outputOffset + frame.size > fileSize) {
            continue;
        }
        buffer.resize(frame.size);
        std::error_code error;
        const std::size_t count = readFullyAt(fd, buffer, frame.outputOffset, error);
        kept[i] = !error && count == frame.size && frameChecksum(buffer) == frame.checksum;
    }
    return kept;
}

}  // namespace engine::desktop
