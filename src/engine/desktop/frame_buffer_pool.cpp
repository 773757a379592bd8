#include "engine/desktop/frame_buffer_pool.h"

#include <algorithm>

namespace engine::desktop {

std::optional<FrameBufferPool::Buffer> FrameBufferPool::acquire(Waiter waiter) {
    std::lock_guard lock(m_mutex);
    // Those waiting go first, so a large request is not passed over forever by small ones.
    if (m_waiters.empty()) {
        if (auto buffer = take(waiter.size)) {
            return buffer;
        }
    }
    m_waiters.push_back(std::move(waiter));
    return std::nullopt;
}

void FrameBufferPool::release(Buffer buffer) {
    std::vector<std::pair<Waiter, Buffer>> granted;
    {
        std::lock_guard lock(m_mutex);
        m_freeBytes += buffer.capacity;
        m_free.push_back(std::move(buffer));
        while (!m_waiters.empty()) {
            auto next = take(m_waiters.front().size);
            if (!next) {
                break;
            }
            granted.emplace_back(std::move(m_waiters.front()), std::move(*next));
            m_waiters.pop_front();
        }
    }
    // Outside the lock: a grant may queue work that gives a buffer back at once.
    for (auto& [waiter, given] : granted) {
        waiter.grant(std::move(given));
    }
}

void FrameBufferPool::cancelWaiters() {
    std::deque<Waiter> waiters;
    {
        std::lock_guard lock(m_mutex);
        waiters.swap(m_waiters);
    }
    for (Waiter& waiter : waiters) {
        waiter.cancel();
    }
}

std::size_t FrameBufferPool::allocated() const {
    std::lock_guard lock(m_mutex);
    return m_allocated;
}

std::size_t FrameBufferPool::inUse() const {
    std::lock_guard lock(m_mutex);
    return m_allocated - m_freeBytes;
}

std::size_t FrameBufferPool::peakInUse() const {
    std::lock_guard lock(m_mutex);
    return m_peakInUse;
}

// Reuses a free buffer that is large enough (its pages are already mapped), else makes a new
// one, first dropping free buffers too small to serve when the budget needs their room.
std::optional<FrameBufferPool::Buffer> FrameBufferPool::take(std::size_t size) {
    auto fits = std::find_if(m_free.begin(), m_free.end(),
                             [size](const Buffer& buffer) { return buffer.capacity >= size; });
    if (fits != m_free.end()) {
        Buffer buffer = std::move(*fits);
        m_free.erase(fits);
        m_freeBytes -= buffer.capacity;
        return handOut(std::move(buffer));
    }
    while (m_allocated + size > m_budget && !m_free.empty()) {
        m_allocated -= m_free.back().capacity;
        m_freeBytes -= m_free.back().capacity;
        m_free.pop_back();
    }
    if (m_allocated + size > m_budget && m_allocated != 0) {
        return std::nullopt;
    }
    m_allocated += size;
    // Left uninitialised: every byte is written by the decoder before it is read.
    auto* bytes = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kAlignment}));
    return handOut({std::unique_ptr<std::uint8_t[], AlignedDelete>(bytes), size});
}

FrameBufferPool::Buffer FrameBufferPool::handOut(Buffer buffer) {
    m_peakInUse = std::max(m_peakInUse, m_allocated - m_freeBytes);
    return buffer;
}

}  // namespace engine::desktop
