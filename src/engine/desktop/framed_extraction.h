// The extraction of a framed bundle: its independent frames decompressed on several workers of
// one pool at once, each verified by its checksum into a buffer of the pool shared by all
// extractions, and one writer at a time appending the verified frames to the output in order
// (parallel writes into one file would queue on its inode lock), straight to the disk where the
// frames are aligned to its blocks. Each extraction keeps a bounded number of frames in flight,
// one per task, and a task that finished a frame goes back to the end of the pool's queue, so
// that bundles extracted side by side take turns on the workers. A resumed extraction writes the
// frames past what its file held first, while those are checked.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_source.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/output_sync.h"
#include "engine/desktop/unique_fd.h"
#include "engine/desktop/worker_pool.h"
#include "engine/recompression.h"

namespace engine::desktop {

struct FramedBundle {
    BundleSource source;
    std::uint64_t uncompressedSize = 0;
    FrameTable table;               // checked against the header and the source's length
    UniqueFd output;                // the destination, of the bundle's size once resumed
    std::uint32_t expectedCrc = 0;  // 0: only each frame's own checksum is checked
    // How many frames at the front the output may hold already (an interrupted extraction left
    // them): each is read back and checked, and decoded and written only when it does not match.
    std::size_t heldFrames = 0;
    UniqueFd heldReader;  // reads those frames back (openHeldFrames)
};

// Starts the frames' tasks on `pool` and returns; the last task to end hands the written output
// to `syncs`, which reports success to `request` once the output is synced, or reports the
// failure itself. Stopping the pool cancels the tasks; the buffers and the syncs must outlive
// them.
void extractFrames(FramedBundle bundle, WorkerPool& pool, FrameBufferPool& buffers,
                   OutputSync& syncs, std::shared_ptr<RecompressRequest> request);

}  // namespace engine::desktop
