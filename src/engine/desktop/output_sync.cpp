#include "engine/desktop/output_sync.h"

#include <algorithm>

#include "engine/desktop/zstd_frames.h"

namespace engine::desktop {

namespace code = recompress_result;

std::size_t OutputSync::defaultMaxWaiting() {
    // Even under a generous descriptor limit: the workers then run at most this far ahead of the
    // disk.
    constexpr std::size_t kMostWorthWaiting = 1024;
    return std::clamp<std::size_t>(descriptorLimit() / 4, 1, kMostWorthWaiting);
}

OutputSync::OutputSync(ThreadPriority priority, std::size_t threads, std::size_t maxWaiting)
    : m_maxWaiting(maxWaiting == 0 ? defaultMaxWaiting() : maxWaiting),
      m_threads(threads, priority) {}

bool OutputSync::claimPlace() {
    // Relaxed is enough: the count only bounds the descriptors held, it guards no data.
    std::size_t waiting = m_waiting.load(std::memory_order_relaxed);
    do {
        if (waiting >= m_maxWaiting) {
            return false;
        }
    } while (!m_waiting.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
    return true;
}

void OutputSync::syncAndClose(UniqueFd output, std::function<void(int result)> done) {
    if (!claimPlace()) {
        done(engine::desktop::syncAndClose(output));
        return;
    }
    // Shared, as a job is copyable; exactly one of the job's two ends runs, and takes both. The
    // place is given back once `done` has run.
    auto fd = std::make_shared<UniqueFd>(std::move(output));
    auto finish = std::make_shared<std::function<void(int)>>(std::move(done));
    m_threads.submit({[this, fd, finish](const std::atomic<bool>&) {
                          (*finish)(engine::desktop::syncAndClose(*fd));
                          m_waiting.fetch_sub(1, std::memory_order_relaxed);
                      },
                      [this, fd, finish] {
                          fd->close();
                          (*finish)(code::kCancelled);
                          m_waiting.fetch_sub(1, std::memory_order_relaxed);
                      }});
}

void OutputSync::syncAndFinish(UniqueFd output, std::shared_ptr<RecompressRequest> request) {
    syncAndClose(std::move(output),
                 [request = std::move(request)](int result) { request->finish(result); });
}

}  // namespace engine::desktop
