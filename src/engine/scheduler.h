// The per-frame scheduler of routines. Only the main thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/clock.h"
#include "engine/routine.h"

namespace engine {

// Names one routine started on a scheduler. A small value; a stale or default handle names no
// routine, so stopping it or asking about it is harmless.
struct RoutineHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0 = no routine

    bool valid() const noexcept { return generation != 0; }
    friend bool operator==(const RoutineHandle&, const RoutineHandle&) = default;
};

class Scheduler {
public:
    explicit Scheduler(std::shared_ptr<IClock> clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Takes the routine and runs its first step before returning. A routine that ends (or fails)
    // in that step is already gone when start returns; the handle then names no running routine.
    // Throws std::invalid_argument for an empty routine.
    RoutineHandle start(Routine routine);

    // Destroys the routine, so its destructors run. A routine that stops itself (or its caller
    // chain) from inside its own step is destroyed as soon as that step ends.
    void stop(RoutineHandle handle);

    // Destroys every routine.
    void stopAll();

    // One frame: resumes, exactly once, every routine whose wait is over. A routine started
    // during the frame gets its next step in the next frame. An error that leaves a routine ends
    // that routine alone and is written to the exception log.
    void step();

    // The earliest time on the clock at which a routine's wait can be over: minus infinity when
    // one waits for the next frame or checks a condition every frame, plus infinity when every
    // routine that waits, waits to be woken (waitUntilWoken), none when no routine waits. Lets a
    // frame loop sleep while every routine waits for time to pass or for a wake.
    std::optional<double> nextWake() const noexcept;

    // A routine waits to be woken (waitUntilWoken): background work it waits for is under way.
    bool awaitsWake() const noexcept;

    bool isRunning(RoutineHandle handle) const noexcept;
    // Routines started and not yet ended or stopped.
    std::size_t count() const noexcept { return m_count; }
    // Frames stepped so far.
    std::uint64_t frame() const noexcept { return m_frame; }
    const IClock& clock() const noexcept { return *m_clock; }

private:
    friend void detail::suspend(detail::RoutineCoroutine, const detail::Suspension&) noexcept;

    struct Slot {
        detail::RoutineCoroutine root;  // null when the slot is free
        detail::RoutineCoroutine leaf;  // the innermost routine, which holds the wait
        double deadline = 0.0;
        bool (*check)(void*) = nullptr;
        void* context = nullptr;
        std::uint64_t startedFrame = 0;
        std::uint32_t generation = 1;
        detail::WaitKind wait = detail::WaitKind::None;
        bool stopRequested = false;
        bool executing = false;  // its step (or its condition) is on the call stack
    };

    bool isDue(std::uint32_t index, double now);
    void resume(std::uint32_t index, detail::RoutineCoroutine coroutine);
    void finishIfEnded(std::uint32_t index);
    void release(std::uint32_t index, std::exception_ptr error);

    std::shared_ptr<IClock> m_clock;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;
    std::size_t m_count = 0;
    std::uint64_t m_frame = 0;
    bool m_stepping = false;
};

}  // namespace engine
