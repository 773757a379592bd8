// Extracts a packaged bundle into its plain uncompressed form: a bundle of one stream streamed in
// fixed-size chunks, a framed bundle frame by frame on several workers, so that memory stays the
// same whatever the bundle's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "engine/desktop/bundle_source.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/output_sync.h"
#include "engine/desktop/worker_pool.h"
#include "engine/recompression.h"

namespace engine::desktop {

struct ExtractJob {
    // A path is opened on the worker that extracts it.
    std::variant<std::filesystem::path, BundleSource> source;
    std::filesystem::path destination;
    std::uint32_t expectedCrc = 0;  // 0: only the bundle's own checksum is checked
    // The size its header must declare; another one is a damaged bundle, found before writing.
    std::optional<std::int64_t> expectedSize;
    // The installed file a delta bundle applies over; without it a delta bundle is refused.
    std::optional<DeltaBase> base{};
};

// Runs on a worker of `pool` and reports to `request`: progress as the fraction written, below 1
// until the result is known, then the recompression result code. A bundle of one stream is
// extracted on this thread in a buffer of `buffers` (or, when the buffers' budget is taken, on a
// worker of the pool once it is granted one), a framed bundle's frames on several workers of the
// pool into buffers of `buffers`, the last of which reports. `stopping` (the pool's) turning true
// ends the work with the cancelled code. The destination is replaced only once the source is known
// to be a bundle; on failure a partial destination may remain, which the caller discards. Success
// means the output is on disk (its data synced on `syncs`), not only in the page cache.
void extractBundle(ExtractJob job, WorkerPool& pool, FrameBufferPool& buffers, OutputSync& syncs,
                   const std::shared_ptr<RecompressRequest>& request,
                   const std::atomic<bool>& stopping);

}  // namespace engine::desktop
