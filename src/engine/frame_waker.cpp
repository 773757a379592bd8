#include "engine/frame_waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace engine {

FrameWaker::FrameWaker() : m_event(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_event < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

FrameWaker::~FrameWaker() {
    ::close(m_event);
}

void FrameWaker::wake() noexcept {
    // acq_rel: the release half publishes the waker's own result to a main thread whose
    // takeWake reads this value (it then sees the result); the acquire half orders the check
    // after the main thread's clearing, so a wake that finds the flag clear signals the event.
    if (m_pending.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t one = 1;
    // Only EAGAIN can fail here (the counter is full), and then the event is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_event, &one, sizeof one);
    std::lock_guard lock(m_hookMutex);
    if (m_hook) {
        m_hook();
    }
}

bool FrameWaker::takeWake() noexcept {
    // The event is emptied before the flag is cleared: a wake between the two leaves the event
    // readable (one spare frame), never a cleared flag over an empty event (a lost wake).
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_event, &count, sizeof count);
    // acq_rel: acquire pairs with the release of the wake() that set the flag, so that the
    // frame that follows sees what the waking thread published before waking.
    return m_pending.exchange(false, std::memory_order_acq_rel);
}

bool FrameWaker::woken() const noexcept {
    // acquire, for the same pairing as in takeWake.
    return m_pending.load(std::memory_order_acquire);
}

void FrameWaker::wait(double seconds) const {
    if (woken() || !(seconds > 0.0)) {
        return;
    }
    pollfd event{m_event, POLLIN, 0};
    const double milliseconds = std::ceil(std::min(seconds, 86400.0) * 1000.0);
    ::poll(&event, 1, static_cast<int>(milliseconds));
}

void FrameWaker::setWakeHook(std::function<void()> hook) {
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(hook);
}

}  // namespace engine
