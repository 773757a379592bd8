// What both ways of extracting a bundle share: the decompressor they use, the check that opens
// every frame, the codes of zstd's failures, the running progress and how the output ends.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/desktop/unique_fd.h"

namespace engine::desktop {

struct DCtxDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;

// A decompressor that refuses frames needing a window above the format's limit; null when none
// could be made.
DCtxPtr makeDecompressor();

// Bytes that tell a frame's kind and, for a zstd frame, its checksum flag.
inline constexpr std::size_t kFrameProbe = 5;
// Bytes that hold any frame's header, and so the window it needs.
inline constexpr std::size_t kFrameHeaderMax = 18;

// What a decoder needs for the frame that `frameStart` begins: the memory for itself, its window
// and its buffers, and the window log to bound it to. A skippable frame, a header cut short or a
// window above the format's limit needs the least streaming decoder: it skips that frame or
// refuses it.
struct DecoderNeeds {
    std::size_t workspace = 0;
    int windowLog = 0;
};
DecoderNeeds decoderNeeds(std::span<const std::uint8_t> frameStart);

// A decompressor built inside `workspace` (8-byte aligned), which it never grows beyond, bounded
// to `windowLog`; null when it cannot be made there. The workspace's owner frees it.
ZSTD_DCtx* makeDecompressorIn(std::span<std::uint8_t> workspace, int windowLog);

// Every frame is a zstd frame or a skippable one. The format promises zstd's content checksum on
// each zstd frame, since a frame without one cannot be verified; the flag is bit 2 of the frame
// header descriptor, right after the frame magic. Other magics (the decoder's legacy formats
// among them) are not part of the format. Gives a recompression result code.
int checkFrameStart(std::span<const std::uint8_t> bytes);

// The result code of a zstd error.
int zstdFailure(std::size_t zstdResult);

// The fraction of `done` in `total` as progress, held below 1 until the result is known.
float runningProgress(std::uint64_t done, std::uint64_t total);

// Success is reported only once the output is on disk, so that whoever records the result never
// lists data that a power loss could take away. Gives a recompression result code.
int syncAndClose(UniqueFd& output);

}  // namespace engine::desktop
