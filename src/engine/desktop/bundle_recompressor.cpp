#include "engine/desktop/bundle_recompressor.h"

namespace engine::desktop {

BundleRecompressor::BundleRecompressor(std::size_t threadsPerPool, std::size_t bufferBudget,
                                       std::shared_ptr<FrameWaker> waker)
    : m_threadsPerPool(threadsPerPool), m_waker(std::move(waker)), m_buffers(bufferBudget) {}

BundleRecompressor::~BundleRecompressor() {
    const std::deque<OpenExtractions::Start> waiting = m_open->close();
    // Every pool stops before any is destroyed: a buffer given back on one pool's worker may be
    // granted to a task of another, which is then queued there (or cancelled, once it stops).
    for (auto& stages : m_stages) {
        if (stages) {
            stages->workers.stop();
        }
    }
    // Started now, on stopped pools, the extractions that waited for a place end as cancelled.
    for (const auto& start : waiting) {
        start();
    }
    m_buffers.cancelWaiters();
    // The syncs stop once no worker can hand them an output any more.
    for (auto& stages : m_stages) {
        if (stages) {
            stages->syncs.stop();
        }
    }
    for (auto& stages : m_stages) {
        stages.reset();
    }
}

BundleRecompressor::Stages& BundleRecompressor::stages(ThreadPriority priority) {
    std::lock_guard lock(m_mutex);
    auto& slot = m_stages.at(static_cast<std::size_t>(priority));
    if (!slot) {
        slot = std::make_unique<Stages>(m_threadsPerPool, priority);
    }
    return *slot;
}

std::shared_ptr<RecompressRequest> BundleRecompressor::recompress(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    Compression compression, std::uint32_t expectedCrc, std::optional<std::int64_t> expectedSize,
    ThreadPriority priority) {
    if (compression != Compression::Uncompressed) {
        return nullptr;
    }
    return submit({source, destination, expectedCrc, expectedSize, std::nullopt}, priority);
}

std::shared_ptr<RecompressRequest> BundleRecompressor::recompressOver(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const DeltaBase& base, std::optional<std::int64_t> expectedSize, ThreadPriority priority) {
    return submit({source, destination, 0, expectedSize, base}, priority);
}

std::shared_ptr<RecompressRequest> BundleRecompressor::recompress(
    BundleSource source, const std::filesystem::path& destination, std::uint32_t expectedCrc,
    std::optional<std::int64_t> expectedSize, ThreadPriority priority) {
    return submit({std::move(source), destination, expectedCrc, expectedSize, std::nullopt},
                  priority);
}

std::shared_ptr<RecompressRequest> BundleRecompressor::submit(ExtractJob job,
                                                              ThreadPriority priority) {
    auto request = std::make_shared<RecompressRequest>(m_waker);
    Stages& run = stages(priority);
    // However it ends, its place among the open extractions passes on once it has finished.
    request->onFinish([open = m_open] { open->ended(); });
    m_open->admit([this, request, job = std::move(job), &run]() mutable {
        run.workers.submit({
            [this, request, job = std::move(job), &run](const std::atomic<bool>& stopping) mutable {
                extractBundle(std::move(job), run.workers, m_buffers, run.syncs, request, stopping);
            },
            [request] { request->finish(recompress_result::kCancelled); },
        });
    });
    return request;
}

}  // namespace engine::desktop
