// The interface through which code starts routines on something that owns a scheduler slot
// (a component, a screen) without knowing the scheduler.
#pragma once

#include "engine/routine.h"
#include "engine/scheduler.h"

namespace engine {

class ICoroutineExecutor {
public:
    virtual ~ICoroutineExecutor() = default;
    // Hands the routine to the per-frame scheduler; its first step runs before this returns.
    virtual RoutineHandle Start(Routine routine) = 0;
    // Stops the routine with that handle (its destructors run); a stale handle is ignored.
    virtual void Stop(RoutineHandle handle) = 0;
};

// Starts routines straight on a scheduler; for code (and tests) that have no component.
class SchedulerExecutor final : public virtual ICoroutineExecutor {
public:
    explicit SchedulerExecutor(Scheduler& scheduler) : m_scheduler(scheduler) {}
    RoutineHandle Start(Routine routine) override { return m_scheduler.start(std::move(routine)); }
    void Stop(RoutineHandle handle) override { m_scheduler.stop(handle); }

private:
    Scheduler& m_scheduler;
};

}  // namespace engine
