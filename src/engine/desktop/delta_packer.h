// Packs a delta bundle (delta_format.h): the new file cut at content-defined boundaries, each chunk
// that the base holds too copied from it (adjacent copies merged), the rest compressed into frames.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/desktop/bundle_packer.h"
#include "engine/desktop/content_chunker.h"

namespace engine::desktop {

// The largest base a delta may name: its chunk index is held in memory while packing (about 40
// bytes per 4 KiB chunk, so some 40 MiB at the limit).
inline constexpr std::uint64_t kMaxDeltaBaseSize = std::uint64_t{4} << 30;

struct DeltaPackOptions {
    int level = 3;
    ChunkSizes chunks = kDefaultChunkSizes;
    // The largest entry, a copy or a frame: the unit that apply reads, checks and writes.
    std::uint32_t entrySize = kDefaultFrameSize;
    // The base bytes after the last copy that a frame is compressed against (zstd's prefix, as
    // `zstd --patch-from` uses the whole base); 0: frames stand alone. Measured on the data the
    // chunk sizes were chosen on, 512 KiB made the delta 13% smaller than no reference; 256 KiB
    // and 2 MiB did about as well, 4 MiB worse.
    std::uint32_t referenceSize = std::uint32_t{512} << 10;
};

// Packs `source` as a delta over `base` into `destination` (created or replaced). Throws
// std::system_error naming the file that failed, std::invalid_argument for a base above
// kMaxDeltaBaseSize or options out of range.
void packDelta(const std::filesystem::path& base, const std::filesystem::path& source,
               const std::filesystem::path& destination, const DeltaPackOptions& options = {},
               const PackProgress& progress = {});

}  // namespace engine::desktop
