// Wakes the frame loop when background work completes: workers call wake() after publishing
// their result, and the loop's wait between frames (FrameLoop, through the renderer) ends at
// once, so the loop never sleeps past work that is ready and never polls for it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace engine {

class FrameWaker {
public:
    // Throws std::system_error when the system gives no event to wait on.
    FrameWaker();
    ~FrameWaker();
    FrameWaker(const FrameWaker&) = delete;
    FrameWaker& operator=(const FrameWaker&) = delete;

    // Any thread, after publishing what the main thread will read: the next (or current) wait
    // ends at once. Cheap when a wake is already pending.
    void wake() noexcept;

    // Main thread, before a frame: takes the pending wake, so that what completes from now on
    // wakes the wait after the frame. Gives whether there was one.
    bool takeWake() noexcept;
    // Main thread: a wake is pending (something completed since the last takeWake).
    bool woken() const noexcept;
    // Main thread: waits up to `seconds` or until a wake is pending.
    void wait(double seconds) const;

    // A file descriptor that is readable while a wake is pending, for a wait that also watches
    // other descriptors (a terminal's input). Never read it; takeWake empties it.
    int descriptor() const noexcept { return m_event; }
    // Also runs `hook` on the waking thread at each wake that was not already pending, for a
    // wait that cannot watch a descriptor (a window system's event queue); empty removes it.
    void setWakeHook(std::function<void()> hook);

private:
    int m_event = -1;
    std::atomic<bool> m_pending{false};
    std::mutex m_hookMutex;
    std::function<void()> m_hook;
};

}  // namespace engine
