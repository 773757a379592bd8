// The buffers that extractions decompress into (a framed bundle's frames, a stream's chunks and
// decoder), one pool shared by every bundle extracted side by side, so that their memory stays
// within one budget whatever the number and the size of the bundles. A request the budget cannot
// meet now waits in line without holding a thread, and is granted a buffer when another is given
// back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace engine::desktop {

class FrameBufferPool {
public:
    // Buffers begin at a page boundary, so that a frame can go from one straight to the disk.
    static constexpr std::size_t kAlignment = 4096;
    // Each buffer is a mapping of its own, given back to the system when the buffer ends.
    struct Unmap {
        std::size_t length = 0;
        void operator()(std::uint8_t* bytes) const;
    };
    // Owns its bytes; their content is whatever the last user left.
    struct Buffer {
        std::unique_ptr<std::uint8_t[], Unmap> bytes;
        std::size_t capacity = 0;
    };
    // A request that waits for a buffer. `grant` runs on the thread that gives one back and
    // should only hand the buffer on (queue the work); `cancel` runs instead when the pool
    // drops its waiters.
    struct Waiter {
        std::size_t size = 0;
        std::function<void(Buffer)> grant;
        std::function<void()> cancel;
    };

    // Sixteen frames of the default size (two of the largest): enough for a worker per core and
    // a few decoded ahead of the writer, and a process peak well below 64 MiB.
    static constexpr std::size_t kDefaultBudget = std::size_t{32} << 20;

    explicit FrameBufferPool(std::size_t budget = kDefaultBudget) : m_budget(budget) {}
    ~FrameBufferPool() { cancelWaiters(); }
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    // A buffer of at least `waiter.size` bytes now, when the budget allows it and no earlier
    // request waits; otherwise `waiter` joins the line and nothing is returned. A request larger
    // than the whole budget is met once nothing else is held.
    std::optional<Buffer> acquire(Waiter waiter);
    // Gives a buffer back, granting it (or the room it frees) to the requests waiting first.
    void release(Buffer buffer);
    // Cancels every waiting request; for an owner that has stopped the work that would grant them.
    void cancelWaiters();

    // Bytes held in buffers, given out or kept for reuse; never above the budget (or one buffer).
    std::size_t allocated() const;
    // Bytes of the buffers given out and not yet given back.
    std::size_t inUse() const;
    // The most bytes given out at once so far.
    std::size_t peakInUse() const;

private:
    std::optional<Buffer> take(std::size_t size);
    Buffer handOut(Buffer buffer);

    const std::size_t m_budget;
    mutable std::mutex m_mutex;  // guards all below
    std::vector<Buffer> m_free;
    std::size_t m_freeBytes = 0;
    std::size_t m_allocated = 0;
    std::size_t m_peakInUse = 0;
    std::deque<Waiter> m_waiters;
};

}  // namespace engine::desktop
