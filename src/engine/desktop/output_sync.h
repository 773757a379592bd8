// The syncs that make finished outputs durable, on threads of their own. A sync waits on the disk
// and uses no CPU, so many run at once: the file system then commits the metadata of many new
// files in one journal commit, under one device flush, instead of one commit per file, and the
// extraction workers go on to the next bundle meanwhile. The outputs waiting for their sync are
// bounded, as each holds a descriptor open; past the bound, the caller syncs its output itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "engine/desktop/unique_fd.h"
#include "engine/desktop/worker_pool.h"
#include "engine/recompression.h"

namespace engine::desktop {

class OutputSync {
public:
    // Syncs in flight at once, at most.
    static constexpr std::size_t kThreads = 32;

    // `maxWaiting` 0: a share of the process's descriptor limit.
    explicit OutputSync(ThreadPriority priority, std::size_t threads = kThreads,
                        std::size_t maxWaiting = 0);

    // Syncs the data of `output` and closes it, then calls `done` with the recompression result
    // code: success only once both succeeded, kWriteFailed otherwise, kCancelled when the stage
    // stops before the sync began (the output is closed unsynced). `done` runs on a thread of the
    // stage, or on the caller's when the outputs waiting already reach the bound.
    void syncAndClose(UniqueFd output, std::function<void(int result)> done);
    // The same, finishing `request` with that result code.
    void syncAndFinish(UniqueFd output, std::shared_ptr<RecompressRequest> request);
    // Waits for the syncs running, cancels those waiting and ends the threads; the destructor
    // does it too. Outputs handed in later are cancelled at once.
    void stop() { m_threads.stop(); }

    // The outputs handed to the stage whose `done` has not returned yet.
    std::size_t waiting() const { return m_waiting.load(std::memory_order_relaxed); }

    // The default bound: a quarter of the descriptors the process may open, so that the outputs
    // waiting never starve the rest of the app of descriptors.
    static std::size_t defaultMaxWaiting();

private:
    // Claims a place among the outputs waiting; false once they reach the bound.
    bool claimPlace();

    std::size_t m_maxWaiting;
    std::atomic<std::size_t> m_waiting{0};
    WorkerPool m_threads;
};

}  // namespace engine::desktop
