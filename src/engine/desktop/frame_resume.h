// Resuming an interrupted extraction of a bundle with a content table: the file it left is read
// back frame by frame, and a frame is trusted only when its bytes match the table's checksum, so
// that zeros or stale bytes after a power loss cost only the frames they touch.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/desktop/bundle_format.h"

namespace engine::desktop {

// Which frames of `table` the file `fd` (of `fileSize` bytes) already holds right. A frame that
// reaches past the file's end, or cannot be read, is not kept. Stops early, keeping nothing more,
// once `stopping` turns true.
std::vector<bool> framesAlreadyWritten(int fd, std::uint64_t fileSize, const FrameTable& table,
                                       const std::atomic<bool>& stopping);

}  // namespace engine::desktop
