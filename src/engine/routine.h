// Routines: C++20 coroutines that a Scheduler steps once per frame on the main thread.
//
// A routine reads as straight-line code:
//     co_await engine::nextFrame();           // resume on the next frame
//     co_await engine::waitRealSeconds(0.5);  // real (unscaled) seconds on the scheduler's clock
//     co_await child();                       // nested routine: runs to its end, its waits pass
//                                             // through, its error is rethrown here
//     co_await engine::waitUntil(pred);       // pred checked once per frame
//     co_await engine::waitUntilWoken(pred);  // the same, for background work that wakes the
//                                             // frame loop when it completes (frame_waker.h)
//     co_await engine::nextFrameThatRuns();   // the next frame, without asking for one
//     co_await engine::nextFrameThatRunsWhen(pred);  // the first such frame at which pred holds
// A Routine object owns its coroutine frame until a Scheduler takes it (start) or a parent
// awaits it; destroying the owner destroys the frame, so the routine's destructors run.
// The frame keeps the routine's parameters, not what a lambda captured: a lambda that is a
// routine must outlive it, so pass what the routine needs as parameters.
#pragma once

#include <cmath>
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace engine {

class Scheduler;
class Routine;
struct NextFrame;
class WaitRealSeconds;

namespace detail {

enum class WaitKind : std::uint8_t { None, NextFrame, RealSeconds, Condition, Woken };

}  // namespace detail

template <std::predicate Predicate, detail::WaitKind Kind>
class WaitUntil;

namespace detail {

// Only the engine's waits are understood by the scheduler; any other awaitable would leave
// the routine suspended with nothing to resume it.
template <class T>
struct IsRoutineWait : std::false_type {};
template <>
struct IsRoutineWait<NextFrame> : std::true_type {};
template <>
struct IsRoutineWait<WaitRealSeconds> : std::true_type {};
template <class Predicate, WaitKind Kind>
struct IsRoutineWait<WaitUntil<Predicate, Kind>> : std::true_type {};
template <>
struct IsRoutineWait<Routine> : std::true_type {};

struct RoutinePromise;
using RoutineCoroutine = std::coroutine_handle<RoutinePromise>;

// What the innermost running routine of a top-level routine waits for.
struct Suspension {
    WaitKind kind = WaitKind::None;
    double seconds = 0.0;
    bool (*check)(void*) = nullptr;
    void* context = nullptr;
};

// Records the wait of `leaf` in its top-level routine's scheduler slot (scheduler.cpp).
void suspend(RoutineCoroutine leaf, const Suspension& suspension) noexcept;

struct RoutinePromise {
    // Set when the routine is started by a scheduler or awaited by a routine that was.
    Scheduler* scheduler = nullptr;
    std::uint32_t slot = 0;
    // The routine that awaits this one; null at the top level.
    RoutineCoroutine parent;
    // An error that left the routine's body; its locals are already destroyed when it is set.
    std::exception_ptr error;

    Routine get_return_object() noexcept;
    std::suspend_always initial_suspend() noexcept { return {}; }

    // True while the parent runs this routine from inside its own co_await, so that a routine
    // ending without a wait returns there instead of resuming the parent a second time.
    bool parentOnStack = false;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(RoutineCoroutine self) noexcept {
            // A nested routine that ends after a wait hands control straight back to its parent,
            // in the same step.
            auto& promise = self.promise();
            if (promise.parent && !promise.parentOnStack) {
                return promise.parent;
            }
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    template <class Awaitable>
    Awaitable&& await_transform(Awaitable&& awaitable) noexcept {
        static_assert(IsRoutineWait<std::remove_cvref_t<Awaitable>>::value,
                      "a routine can await nextFrame(), waitRealSeconds(), waitUntil() or a "
                      "Routine");
        return std::forward<Awaitable>(awaitable);
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

}  // namespace detail

// A move-only routine. It does nothing until it is started or awaited.
class [[nodiscard]] Routine {
public:
    using promise_type = detail::RoutinePromise;

    Routine() noexcept = default;
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    // True while this object owns a routine that has not been handed on.
    bool valid() const noexcept { return static_cast<bool>(m_handle); }
    explicit operator bool() const noexcept { return valid(); }

    // Awaiting a routine runs it as a nested routine of the awaiting one.
    class Awaiter {
    public:
        explicit Awaiter(Routine& routine) noexcept : m_routine(routine) {}
        bool await_ready() const noexcept { return !m_routine.m_handle; }
        // Runs the child's first step at once. Run as a call rather than a transfer of control,
        // so that a loop over many children that end without waiting keeps a flat stack.
        bool await_suspend(detail::RoutineCoroutine parent) noexcept {
            auto child = m_routine.m_handle;
            auto& promise = child.promise();
            promise.scheduler = parent.promise().scheduler;
            promise.slot = parent.promise().slot;
            promise.parent = parent;
            promise.parentOnStack = true;
            child.resume();
            promise.parentOnStack = false;
            return !child.done();  // ended: the parent goes on at once
        }
        void await_resume() {
            if (!m_routine.m_handle) {
                throw std::invalid_argument("awaited an empty routine");
            }
            // The child's frame goes before its error travels on, so the parent sees the error
            // only after everything the child held is released.
            auto child = std::exchange(m_routine.m_handle, {});
            auto error = std::exchange(child.promise().error, nullptr);
            child.destroy();
            if (error) {
                std::rethrow_exception(error);
            }
        }

    private:
        Routine& m_routine;
    };
    Awaiter operator co_await() & noexcept { return Awaiter(*this); }
    Awaiter operator co_await() && noexcept { return Awaiter(*this); }

private:
    friend struct detail::RoutinePromise;
    friend class Scheduler;
    explicit Routine(detail::RoutineCoroutine handle) noexcept : m_handle(handle) {}
    detail::RoutineCoroutine release() noexcept { return std::exchange(m_handle, {}); }
    void reset() noexcept {
        if (m_handle) {
            std::exchange(m_handle, {}).destroy();
        }
    }

    detail::RoutineCoroutine m_handle;
};

inline Routine detail::RoutinePromise::get_return_object() noexcept {
    return Routine(RoutineCoroutine::from_promise(*this));
}

// Resumes the routine on the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoroutine self) const noexcept {
        detail::suspend(self, {detail::WaitKind::NextFrame});
    }
    void await_resume() const noexcept {}
};
inline NextFrame nextFrame() noexcept {
    return {};
}

// Resumes the routine at the first frame at which `seconds` of real time have passed on the
// scheduler's clock since the wait began. The same object can be awaited again and again; each
// await starts a new span. A span of 0 lasts one frame.
class WaitRealSeconds {
public:
    explicit WaitRealSeconds(double seconds) : m_seconds(seconds) {
        if (std::isnan(seconds)) {
            throw std::invalid_argument("waitRealSeconds: the span is not a number");
        }
    }
    double seconds() const noexcept { return m_seconds; }
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoroutine self) const noexcept {
        detail::suspend(self, {detail::WaitKind::RealSeconds, m_seconds});
    }
    void await_resume() const noexcept {}

private:
    double m_seconds;
};
inline WaitRealSeconds waitRealSeconds(double seconds) {
    return WaitRealSeconds(seconds);
}

// Resumes the routine once `predicate` holds. It is checked when the wait begins (a condition
// that already holds costs no frame) and then once per frame. An error raised by the predicate
// ends the routine like an error raised in its body. Kind Woken: see waitUntilWoken.
template <std::predicate Predicate, detail::WaitKind Kind = detail::WaitKind::Condition>
class WaitUntil {
public:
    explicit WaitUntil(Predicate predicate) : m_predicate(std::move(predicate)) {}
    bool await_ready() { return static_cast<bool>(m_predicate()); }
    void await_suspend(detail::RoutineCoroutine self) noexcept {
        detail::suspend(self, {Kind, 0.0, &WaitUntil::holds, this});
    }
    void await_resume() const noexcept {}

private:
    static bool holds(void* self) {
        return static_cast<bool>(static_cast<WaitUntil*>(self)->m_predicate());
    }
    Predicate m_predicate;
};

template <class Predicate>
requires std::predicate < std::decay_t<Predicate>
& > WaitUntil<std::decay_t<Predicate>> waitUntil(Predicate&& predicate) {
    return WaitUntil<std::decay_t<Predicate>>(std::forward<Predicate>(predicate));
}

// The same wait for a condition that only background work makes true, work that wakes the frame
// loop when it completes (FrameWaker): it is checked at every frame that runs, but wants none of
// its own, so the loop sleeps until it is woken (or another routine is due).
template <class Predicate>
requires std::predicate < std::decay_t<Predicate>
& > WaitUntil<std::decay_t<Predicate>, detail::WaitKind::Woken> waitUntilWoken(
        Predicate&& predicate) {
    return WaitUntil<std::decay_t<Predicate>, detail::WaitKind::Woken>(
        std::forward<Predicate>(predicate));
}

// Resumes the routine at the first frame that runs after this one, without asking for one
// (waitUntilWoken), in which `predicate` holds: for a routine that shows the progress of
// background work which wakes the frame loop when it ends. While the work does not move, a frame
// costs the routine one check of `predicate`, not a step.
template <class Predicate>
requires std::predicate < std::decay_t<Predicate>
& > auto nextFrameThatRunsWhen(Predicate&& predicate) {
    return waitUntilWoken([predicate = std::forward<Predicate>(predicate), first = true]() mutable {
        return !std::exchange(first, false) && static_cast<bool>(predicate());
    });
}

// Resumes the routine at the next frame that runs, without asking for one.
inline auto nextFrameThatRuns() {
    return nextFrameThatRunsWhen([] { return true; });
}

}  // namespace engine
