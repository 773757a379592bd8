#include "engine/desktop/frame_buffer_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace engine::desktop {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

// A buffer of a huge page or more begins at a huge page's boundary and asks to be backed by huge
// pages: a direct read or write of it then moves a few large pieces, not one per 4 KiB page, which
// made the disk here move a frame about three times as fast. Without huge pages it works the same.
FrameBufferPool::Buffer mapBuffer(std::size_t size) {
    const std::size_t length = roundUp(std::max<std::size_t>(size, 1), FrameBufferPool::kAlignment);
    const std::size_t alignment = length >= kHugePage ? kHugePage : FrameBufferPool::kAlignment;
    const std::size_t mapped = length + alignment - FrameBufferPool::kAlignment;
    void* start =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // The pages before the boundary and after the buffer go back at once.
    auto* base = static_cast<std::uint8_t*>(start);
    const std::size_t head = roundUp(reinterpret_cast<std::uintptr_t>(base), alignment) -
                             reinterpret_cast<std::uintptr_t>(base);
    if (head != 0) {
        ::munmap(base, head);
    }
    if (mapped - head > length) {
        ::munmap(base + head + length, mapped - head - length);
    }
    std::uint8_t* bytes = base + head;
    if (alignment == kHugePage) {
        ::madvise(bytes, length, MADV_HUGEPAGE);
    }
    // Left as mapped: every byte is written by the decoder before it is read.
    return {std::unique_ptr<std::uint8_t[], FrameBufferPool::Unmap>(bytes,
                                                                    FrameBufferPool::Unmap{length}),
            size};
}

}  // namespace

void FrameBufferPool::Unmap::operator()(std::uint8_t* bytes) const {
    ::munmap(bytes, length);
}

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
    Buffer buffer = mapBuffer(size);
    m_allocated += size;
    return handOut(std::move(buffer));
}

FrameBufferPool::Buffer FrameBufferPool::handOut(Buffer buffer) {
    m_peakInUse = std::max(m_peakInUse, m_allocated - m_freeBytes);
    return buffer;
}

}  // namespace engine::desktop
