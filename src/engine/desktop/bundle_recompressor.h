// The desktop recompression service: packaged bundles extracted on pools of background threads,
// one pool per priority, each sized to the machine, with one pool of frame buffers for them all;
// each pool's finished outputs are synced on a stage of sync threads of the same priority.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "engine/desktop/bundle_extractor.h"
#include "engine/desktop/bundle_source.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/open_extractions.h"
#include "engine/desktop/output_sync.h"
#include "engine/desktop/worker_pool.h"
#include "engine/recompression.h"

namespace engine::desktop {

// Result codes it gives: 0 success; 1 cancelled (the service was destroyed first); 2 zstd's
// content checksum or the expected CRC differs; 4 no packaged-bundle header, or frames without a
// content checksum; 6 a header of a newer format version; 8 the source cannot be opened or read
// (missing, not a regular file); 9 corrupt, truncated, not of the size the header gives, or a
// header that declares another size than the expected one; 10 the
// destination cannot be created or written (missing directory, full disk); 11 an old destination
// that is not a file (a directory, a device node) or cannot be removed; 14 a delta bundle whose
// base is missing, not a regular file, another file or damaged.
class BundleRecompressor final : public IBundleRecompressor {
public:
    // threadsPerPool 0: one per hardware thread. The frames that all extractions hold in memory
    // at once take at most `bufferBudget` bytes (or one frame, when a frame is larger). Each
    // finished request wakes `waker`, if given.
    explicit BundleRecompressor(std::size_t threadsPerPool = 0,
                                std::size_t bufferBudget = FrameBufferPool::kDefaultBudget,
                                std::shared_ptr<FrameWaker> waker = nullptr);
    // Stops running extractions at their next chunk and joins the workers; requests still
    // pending end as cancelled.
    ~BundleRecompressor() override;

    std::shared_ptr<RecompressRequest> recompress(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination,
                                                  Compression compression,
                                                  std::uint32_t expectedCrc,
                                                  std::optional<std::int64_t> expectedSize,
                                                  ThreadPriority priority) override;
    std::shared_ptr<RecompressRequest> recompressOver(const std::filesystem::path& source,
                                                      const std::filesystem::path& destination,
                                                      const DeltaBase& base,
                                                      std::optional<std::int64_t> expectedSize,
                                                      ThreadPriority priority) override;
    // The same from a bundle that lies in a stretch of an open file, as an asset manager gives
    // one stored uncompressed inside an APK.
    std::shared_ptr<RecompressRequest> recompress(BundleSource source,
                                                  const std::filesystem::path& destination,
                                                  std::uint32_t expectedCrc,
                                                  std::optional<std::int64_t> expectedSize,
                                                  ThreadPriority priority);

private:
    struct Stages {
        Stages(std::size_t threads, ThreadPriority priority)
            : workers(threads, priority), syncs(priority) {}
        WorkerPool workers;
        OutputSync syncs;
    };

    Stages& stages(ThreadPriority priority);
    std::shared_ptr<RecompressRequest> submit(ExtractJob job, ThreadPriority priority);

    std::size_t m_threadsPerPool;
    std::shared_ptr<FrameWaker> m_waker;
    // Outlives the workers, whose tasks give their buffers back as they end.
    FrameBufferPool m_buffers;
    std::mutex m_mutex;
    std::array<std::unique_ptr<Stages>, 4> m_stages;
    // Shared with the requests, which give their places back as they finish.
    std::shared_ptr<OpenExtractions> m_open = std::make_shared<OpenExtractions>();
};

}  // namespace engine::desktop
