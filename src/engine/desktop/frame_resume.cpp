#include "engine/desktop/frame_resume.h"

#include <algorithm>
#include <thread>

#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

// Claims frames until none is left, marking those whose bytes match their checksum.
void readBack(int fd, std::uint64_t fileSize, const FrameTable& table,
              const std::atomic<bool>& stopping, std::atomic<std::size_t>& next,
              std::vector<char>& kept) {
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = next.fetch_add(1); i < table.frames.size(); i = next.fetch_add(1)) {
        const FrameEntry& frame = table.frames[i];
        // Relaxed is enough: the flag only asks to stop early and guards no data.
        if (stopping.load(std::memory_order_relaxed)) {
            return;
        }
        if (frame.outputOffset + frame.size > fileSize) {
            continue;
        }
        buffer.resize(frame.size);
        std::error_code error;
        const std::size_t count = readFullyAt(fd, buffer, frame.outputOffset, error);
        kept[i] = !error && count == frame.size && frameChecksum(buffer) == frame.checksum;
    }
}

}  // namespace

std::vector<bool> framesAlreadyWritten(int fd, std::uint64_t fileSize, const FrameTable& table,
                                       const std::atomic<bool>& stopping) {
    std::vector<char> kept(table.frames.size(), 0);  // one byte per frame, written by one thread
    if (table.checksummed) {
        std::atomic<std::size_t> next{0};
        // Reading from the page cache and hashing run at memory speed on each core, so one thread
        // would make the read-back a good part of a resumed run. The threads inherit the calling
        // worker's priority.
        const std::size_t readers =
            std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kept.size());
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < readers; ++i) {
            helpers.emplace_back([&] { readBack(fd, fileSize, table, stopping, next, kept); });
        }
        readBack(fd, fileSize, table, stopping, next, kept);
    }
    return std::vector<bool>(kept.begin(), kept.end());
}

}  // namespace engine::desktop
