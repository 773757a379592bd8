// Decoders within a given workspace, and the frame header they are sized from, are zstd's
// experimental interface.
#define ZSTD_STATIC_LINKING_ONLY
#include "engine/desktop/zstd_frames.h"

#include <zstd_errors.h>

#include <algorithm>
#include <bit>

#include "engine/desktop/bundle_format.h"
#include "engine/recompression.h"

namespace engine::desktop {

namespace code = recompress_result;

DCtxPtr makeDecompressor() {
    DCtxPtr context(ZSTD_createDCtx());
    // A decompressor whose window limit could not be set is freed here, so null covers both
    // failures and no caller gets one with another limit.
    if (context &&
        ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxWindowLog))) {
        context.reset();
    }
    return context;
}

// The header is compiled without zstd's experimental macros, so its literal is checked against the
// library here.
static_assert(kFrameHeaderMax == ZSTD_FRAMEHEADERSIZE_MAX);

DecoderNeeds decoderNeeds(std::span<const std::uint8_t> frameStart) {
    constexpr std::uint64_t kMaxWindow = std::uint64_t{1} << kMaxWindowLog;
    ZSTD_frameHeader header{};
    // Zero means the header was parsed; a header cut short gives the byte count wanted and a bad
    // one an error code, so both take this branch.
    if (ZSTD_getFrameHeader(&header, frameStart.data(), frameStart.size()) != 0 ||
        header.frameType != ZSTD_frame || header.windowSize > kMaxWindow) {
        // Skipping a frame still takes a streaming decoder's buffers, of the least window.
        return {ZSTD_estimateDStreamSize(std::size_t{1} << ZSTD_WINDOWLOG_MIN), ZSTD_WINDOWLOG_MIN};
    }
    // The decoder gives every frame a window of at least the least window log.
    const std::size_t window =
        std::max(static_cast<std::size_t>(header.windowSize), std::size_t{1} << ZSTD_WINDOWLOG_MIN);
    // Rounds up to the log that covers the window: 1048576 gives 20 and 1048577 gives 21. Without
    // the minus one, an exact power of two would come out one too high.
    const auto windowLog = static_cast<int>(std::bit_width(window - 1));
    return {ZSTD_estimateDStreamSize(window), windowLog};
}

ZSTD_DCtx* makeDecompressorIn(std::span<std::uint8_t> workspace, int windowLog) {
    ZSTD_DCtx* context = ZSTD_initStaticDCtx(workspace.data(), workspace.size());
    // The context lies inside the workspace, so the failure path has nothing to free.
    if (context == nullptr ||
        ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, windowLog))) {
        return nullptr;
    }
    return context;
}

int checkFrameStart(std::span<const std::uint8_t> bytes) {
    constexpr std::uint32_t kZstdFrameMagic = 0xFD2FB528;
    constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
    constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
    if (bytes.size() < kFrameProbe) {
        return code::kDecompressionFailed;
    }
    // Put together byte by byte as little-endian, so neither the host's byte order nor the
    // alignment of the data matters.
    std::uint32_t magic = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                          std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    // The mask drops the low four bits, so 0x184D2A50 to 0x184D2A5F all pass, without a look at
    // the fifth byte.
    if ((magic & kSkippableMagicMask) == kSkippableMagic) {
        return code::kSuccess;
    }
    if (magic != kZstdFrameMagic) {
        return code::kDecompressionFailed;
    }
    return (bytes[4] & 0x04u) != 0 ? code::kSuccess : code::kNotABundle;
}

int zstdFailure(std::size_t zstdResult) {
    // A result that is no error would also come out as a failed decompression, so test it with
    // ZSTD_isError first.
    return ZSTD_getErrorCode(zstdResult) == ZSTD_error_checksum_wrong ? code::kChecksumMismatch
                                                                      : code::kDecompressionFailed;
}

float runningProgress(std::uint64_t done, std::uint64_t total) {
    constexpr float kMaxRunningProgress = 0.999f;
    if (total == 0) {
        return 0.0f;
    }
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // 500 of 1000 gives 0.5; 1000 of 1000, or a count beyond the total, gives 0.999.
    return std::min(static_cast<float>(fraction), kMaxRunningProgress);
}

int syncAndClose(UniqueFd& output) {
    std::error_code error;
    syncData(output.get(), error);
    // Returning here leaves the descriptor open, for its owner to close.
    if (error) {
        return code::kWriteFailed;
    }
    return output.close() ? code::kWriteFailed : code::kSuccess;
}

}  // namespace engine::desktop
