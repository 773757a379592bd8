/*
 * Runs routines on a scheduler step by step and checks when each resumes, in which order, and what
 * happens when it fails or is stopped. `start` runs a routine up to its first wait; after that,
 * each `step()` stands for one frame and resumes those whose wait is over, in slot order. Guards
 * inside the routines write to the trace when destroyed, which makes clean-up visible beside the
 * normal steps. Errors that leave a routine end up in the capturing log, not in the caller. Time
 * moves only when a test advances the manual clock.
 */
#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/services.h"
#include "test_trace.h"

namespace engine {
namespace {

using Events = std::vector<std::string>;

class SchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ExceptionLog> log = ExceptionLog::capturing();
    ScopedServices services{testServices(clock, log)};
    // Before the scheduler: routines it destroys at the end still write to the trace.
    Trace trace;
    Scheduler scheduler{clock};
};

// Ends in the step of its last frame: with `frames` at 2 it begins inside `start` and ends in the
// second step, and with 0 it never waits. The name is taken by value so that the coroutine's frame
// owns it across waits.
Routine framesThenEnd(Trace& trace, std::string name, int frames) {
    trace.add(name + " begin");
    for (int i = 0; i < frames; ++i) {
        co_await nextFrame();
        trace.add(name + " frame " + std::to_string(i + 1));
    }
    trace.add(name + " end");
}

TEST_F(SchedulerTest, FirstStepRunsInsideStartAndEachFrameResumesOnce) {
    const auto handle = scheduler.start(framesThenEnd(trace, "a", 2));
    EXPECT_EQ(trace.events, (Events{"a begin"}));
    EXPECT_TRUE(scheduler.isRunning(handle));
    EXPECT_EQ(scheduler.count(), 1u);
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"a begin", "a frame 1"}));
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"a begin", "a frame 1", "a frame 2", "a end"}));
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_EQ(scheduler.count(), 0u);
    scheduler.step();
    EXPECT_EQ(trace.events.size(), 4u);
}

TEST_F(SchedulerTest, RoutineThatEndsInItsFirstStepIsGoneWhenStartReturns) {
    const auto handle = scheduler.start(framesThenEnd(trace, "a", 0));
    EXPECT_EQ(trace.events, (Events{"a begin", "a end"}));
    // A valid handle says that the routine was started, not that it is still running.
    EXPECT_TRUE(handle.valid());
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_EQ(scheduler.count(), 0u);
}

TEST_F(SchedulerTest, TwoRoutinesSideBySideEachStepOncePerFrame) {
    scheduler.start(framesThenEnd(trace, "a", 2));
    scheduler.start(framesThenEnd(trace, "b", 1));
    EXPECT_EQ(scheduler.count(), 2u);
    scheduler.step();
    scheduler.step();
    // Routines are stepped in the order of their slots, here the order of starting. The end of "b"
    // does not disturb "a", which gets its second frame as usual.
    EXPECT_EQ(trace.events, (Events{"a begin", "b begin", "a frame 1", "b frame 1", "b end",
                                    "a frame 2", "a end"}));
}

// Innermost of three nested routines. It and `middle` hold guards while `top` has none, so
// destroying the whole chain writes two events, not three.
Routine leaf(Trace& trace) {
    Guard guard{trace, "leaf"};
    trace.add("leaf begin");
    co_await nextFrame();
    trace.add("leaf frame");
    co_await nextFrame();
    trace.add("leaf end");
}

Routine middle(Trace& trace) {
    Guard guard{trace, "middle"};
    trace.add("middle begin");
    co_await leaf(trace);
    trace.add("middle after leaf");
    co_await nextFrame();
    trace.add("middle end");
}

Routine top(Trace& trace) {
    trace.add("top begin");
    co_await middle(trace);
    trace.add("top end");
}

TEST_F(SchedulerTest, NestedRoutinesThreeDeepPassTheirWaitsThrough) {
    const auto handle = scheduler.start(top(trace));
    EXPECT_EQ(trace.events, (Events{"top begin", "middle begin", "leaf begin"}));
    scheduler.step();
    EXPECT_EQ(trace.events.back(), "leaf frame");
    scheduler.step();
    // The leaf ends, and its parent carries on within the same frame up to its own wait.
    EXPECT_EQ(trace.events, (Events{"top begin", "middle begin", "leaf begin", "leaf frame",
                                    "leaf end", "~leaf", "middle after leaf"}));
    EXPECT_TRUE(scheduler.isRunning(handle));
    // The third step runs "middle end", "~middle" and "top end": a nested routine's locals are
    // destroyed before its parent carries on.
    scheduler.step();
    EXPECT_EQ(trace.events.back(), "top end");
    EXPECT_EQ(trace.events[trace.events.size() - 2], "~middle");
    EXPECT_FALSE(scheduler.isRunning(handle));
}

Routine failingChild(Trace& trace) {
    Guard guard{trace, "child"};
    co_await nextFrame();
    throw std::runtime_error("disk full");
}

Routine catchingParent(Trace& trace) {
    try {
        co_await failingChild(trace);
    } catch (const std::runtime_error& error) {
        trace.add(std::string("caught ") + error.what());
    }
    // The wait stands after the handler because C++ does not allow `co_await` inside a catch
    // block. It also shows that the parent can go on waiting after a child has failed.
    co_await nextFrame();
    trace.add("parent end");
}

TEST_F(SchedulerTest, ErrorOfNestedRoutineReachesParentAfterChildDestructorsRan) {
    scheduler.start(catchingParent(trace));
    EXPECT_TRUE(trace.events.empty());
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"~child", "caught disk full"}));
    scheduler.step();
    EXPECT_EQ(trace.events.back(), "parent end");
    // An error that a parent catches counts as handled and is not logged.
    EXPECT_TRUE(log->records().empty());
}

// Throws after the given number of frames; with 0 it throws in its first step, inside `start`.
Routine failingAfter(Trace& trace, int frames) {
    Guard guard{trace, "failing"};
    for (int i = 0; i < frames; ++i) {
        co_await nextFrame();
    }
    throw std::out_of_range("bad index");
}

TEST_F(SchedulerTest, ErrorLeavingARoutineEndsItAloneAndIsLogged) {
    const auto failing = scheduler.start(failingAfter(trace, 1));
    const auto other = scheduler.start(framesThenEnd(trace, "other", 3));
    scheduler.step();
    EXPECT_FALSE(scheduler.isRunning(failing));
    EXPECT_TRUE(scheduler.isRunning(other));
    // The failing routine sits in the earlier slot, so its clean-up comes first, and the other one
    // still gets its frame in the same step.
    EXPECT_EQ(trace.events, (Events{"other begin", "~failing", "other frame 1"}));
    EXPECT_EQ(log->records(), (Events{"std::out_of_range: bad index"}));
    scheduler.step();
    scheduler.step();
    EXPECT_EQ(trace.events.back(), "other end");
}

TEST_F(SchedulerTest, ErrorInTheFirstStepIsLoggedAndStartReturns) {
    // The error does not come out of `start`: the caller gets a handle to a routine that has
    // already ended.
    const auto handle = scheduler.start(failingAfter(trace, 0));
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_EQ(trace.events, (Events{"~failing"}));
    EXPECT_EQ(log->records(), (Events{"std::out_of_range: bad index"}));
}

TEST_F(SchedulerTest, NestedErrorsEndInnermostFirst) {
    struct Local {
        static Routine outer(Trace& trace) {
            Guard guard{trace, "outer"};
            co_await failingAfter(trace, 1);
            trace.add("not reached");
        }
    };
    scheduler.start(Local::outer(trace));
    scheduler.step();
    // The error unwinds the inner routine, then the outer one that awaited it, and is logged once
    // although it passed through both.
    EXPECT_EQ(trace.events, (Events{"~failing", "~outer"}));
    EXPECT_EQ(log->records().size(), 1u);
}

TEST_F(SchedulerTest, StopDestroysTheRoutineAndItsNestedRoutines) {
    const auto handle = scheduler.start(top(trace));
    scheduler.step();
    trace.events.clear();
    scheduler.stop(handle);
    // Stopping works from the innermost routine outwards and finishes inside the call, so the step
    // below finds nothing to run.
    EXPECT_EQ(trace.events, (Events{"~leaf", "~middle"}));
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_EQ(scheduler.count(), 0u);
    scheduler.step();
    EXPECT_EQ(trace.events.size(), 2u);
    scheduler.stop(handle);  // a stale handle is harmless
    scheduler.stop(RoutineHandle{});
}

TEST_F(SchedulerTest, StaleHandleDoesNotNameTheRoutineThatReusesItsSlot) {
    const auto first = scheduler.start(framesThenEnd(trace, "a", 5));
    scheduler.stop(first);
    const auto second = scheduler.start(framesThenEnd(trace, "b", 5));
    // The freed slot is taken again, so the slot number alone cannot identify a routine. The old
    // handle must neither report the new routine as running nor stop it.
    EXPECT_EQ(first.slot, second.slot);
    EXPECT_FALSE(scheduler.isRunning(first));
    scheduler.stop(first);
    EXPECT_TRUE(scheduler.isRunning(second));
}

TEST_F(SchedulerTest, RealTimeWaitResumesOnceItsSpanHasPassed) {
    struct Local {
        static Routine run(Trace& trace) {
            trace.add("before");
            co_await waitRealSeconds(0.5);
            trace.add("after");
        }
    };
    scheduler.start(Local::run(trace));
    // These add up to 0.45, short of the 0.5 span, so each step leaves the routine waiting. The
    // 0.05 added afterwards completes the span.
    const double steps[] = {0.0, 0.25, 0.2};
    for (double seconds : steps) {
        clock->advance(seconds);
        scheduler.step();
        EXPECT_EQ(trace.events, (Events{"before"})) << "at " << clock->now();
    }
    clock->advance(0.05);
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"before", "after"}));
}

TEST_F(SchedulerTest, OneRealTimeWaitCanBeAwaitedAgainAndStartsANewSpanEachTime) {
    std::vector<double> resumedAt;
    auto run = [&]() -> Routine {
        // The object holds a length, not a deadline: each `co_await` counts its 0.5 from the
        // moment it begins. With 0.25 per frame the routine resumes in every second frame, and
        // these values are exact in binary, so the times can be compared for equality.
        const auto pause = waitRealSeconds(0.5);
        for (int i = 0; i < 3; ++i) {
            co_await pause;
            resumedAt.push_back(clock->now());
        }
    };
    scheduler.start(run());
    for (int frame = 0; frame < 8; ++frame) {
        clock->advance(0.25);
        scheduler.step();
    }
    EXPECT_EQ(resumedAt, (std::vector<double>{0.5, 1.0, 1.5}));
}

TEST_F(SchedulerTest, RealTimeWaitOfZeroLastsOneFrame) {
    int resumed = 0;
    auto run = [&]() -> Routine {
        co_await waitRealSeconds(0.0);
        ++resumed;
    };
    scheduler.start(run());
    // Even a wait of zero suspends, so the routine does not run on inside `start`.
    EXPECT_EQ(resumed, 0);
    scheduler.step();
    EXPECT_EQ(resumed, 1);
}

TEST_F(SchedulerTest, RealTimeWaitRejectsNotANumber) {
    // Thrown by the call that makes the wait, before anything is awaited, so no routine is needed.
    EXPECT_THROW(waitRealSeconds(std::nan("")), std::invalid_argument);
}

TEST_F(SchedulerTest, ConditionIsCheckedAtTheWaitAndThenOncePerFrame) {
    int checks = 0;
    bool done = false;
    bool resumed = false;
    auto run = [&]() -> Routine {
        co_await waitUntil([&] {
            ++checks;
            return done;
        });
        resumed = true;
    };
    scheduler.start(run());
    // The first check happens inside `start`. Two steps bring the count to 3, and the fourth
    // check, which finds the condition true, resumes the routine in that same step.
    EXPECT_EQ(checks, 1);
    scheduler.step();
    scheduler.step();
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(resumed);
    done = true;
    scheduler.step();
    EXPECT_EQ(checks, 4);
    EXPECT_TRUE(resumed);
}

TEST_F(SchedulerTest, ConditionThatAlreadyHoldsCostsNoFrame) {
    bool resumed = false;
    auto run = [&]() -> Routine {
        co_await waitUntil(std::function<bool()>([] { return true; }));
        resumed = true;
    };
    scheduler.start(run());
    // No step has run: a condition that already holds does not suspend, unlike a timed wait of
    // zero.
    EXPECT_TRUE(resumed);
}

TEST_F(SchedulerTest, ConditionThatThrowsEndsItsRoutineAlone) {
    bool fail = false;
    auto run = [&]() -> Routine {
        Guard guard{trace, "waiting"};
        co_await waitUntil([&]() -> bool {
            if (fail) {
                throw std::logic_error("broken request");
            }
            return false;
        });
    };
    const auto handle = scheduler.start(run());
    const auto other = scheduler.start(framesThenEnd(trace, "other", 3));
    // Set only after the first check has passed, so that the throw comes from a scheduler step and
    // not from `start`.
    fail = true;
    scheduler.step();
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_TRUE(scheduler.isRunning(other));
    EXPECT_EQ(trace.events, (Events{"other begin", "~waiting", "other frame 1"}));
    EXPECT_EQ(log->records(), (Events{"std::logic_error: broken request"}));
}

TEST_F(SchedulerTest, RoutineStartedDuringAStepGetsItsNextStepInTheNextFrame) {
    auto starter = [&]() -> Routine {
        co_await nextFrame();
        scheduler.start(framesThenEnd(trace, "late", 2));
    };
    scheduler.start(starter());
    scheduler.start(framesThenEnd(trace, "after", 2));  // a later slot, stepped after the starter
    trace.events.clear();
    scheduler.step();
    // "late" began inside `start` during this step and gets nothing more in it. In the next step
    // "after" runs first, because its slot comes before that of "late".
    EXPECT_EQ(trace.events, (Events{"late begin", "after frame 1"}));
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"late begin", "after frame 1", "after frame 2", "after end",
                                    "late frame 1"}));
}

TEST_F(SchedulerTest, StartedInAnUnsteppedSlotWaitsAFrame) {
    RoutineHandle victim;
    // The starter frees a later slot and starts a routine there, ahead of the step's loop.
    auto starter = [&]() -> Routine {
        co_await nextFrame();
        scheduler.stop(victim);
        const auto late = scheduler.start(framesThenEnd(trace, "late", 1));
        EXPECT_EQ(late.slot, victim.slot);
    };
    scheduler.start(starter());
    // Assigned after the starter is already running. The starter holds `victim` by reference and
    // reads it only after its first wait, when the handle is set.
    victim = scheduler.start(framesThenEnd(trace, "victim", 5));
    trace.events.clear();
    scheduler.step();
    // Beginning inside `start` counts as the new routine's turn for this frame, although the loop
    // has yet to reach its slot.
    EXPECT_EQ(trace.events, (Events{"late begin"}));
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"late begin", "late frame 1", "late end"}));
}

TEST_F(SchedulerTest, RoutineStoppingItselfIsDestroyedWhenItsStepEnds) {
    RoutineHandle self;
    auto run = [&]() -> Routine {
        Guard guard{trace, "self"};
        // Lets `start` return first, so that `self` holds the handle by the time the routine uses
        // it.
        co_await nextFrame();
        // A running coroutine cannot be destroyed under its own feet, so the stop takes effect at
        // the next suspension: the code after it still runs up to the following `co_await`.
        scheduler.stop(self);
        trace.add("still in the step");
        co_await nextFrame();
        trace.add("not reached");
    };
    self = scheduler.start(run());
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"still in the step", "~self"}));
    EXPECT_FALSE(scheduler.isRunning(self));
    EXPECT_EQ(scheduler.count(), 0u);
    scheduler.step();
    EXPECT_EQ(trace.events.size(), 2u);
}

TEST_F(SchedulerTest, RoutineStoppingAnotherDuringAStepPreventsItsStep) {
    RoutineHandle victim;
    auto killer = [&]() -> Routine {
        co_await nextFrame();
        scheduler.stop(victim);
    };
    // Started first so that it has the earlier slot and stops the victim before the loop reaches
    // it. The victim has no guard, so its removal leaves the trace empty.
    scheduler.start(killer());
    victim = scheduler.start(framesThenEnd(trace, "victim", 3));
    trace.events.clear();
    scheduler.step();
    EXPECT_TRUE(trace.events.empty());
    EXPECT_FALSE(scheduler.isRunning(victim));
}

TEST_F(SchedulerTest, StoppingTheCallerFromANestedStartWaitsForTheCallersStep) {
    RoutineHandle caller;
    auto stopper = [&]() -> Routine {
        scheduler.stop(caller);
        co_return;
    };
    auto run = [&]() -> Routine {
        Guard guard{trace, "caller"};
        co_await nextFrame();
        // `stopper` runs to its end inside this call, while the caller's step is still on the
        // stack below it. The caller is therefore kept until it suspends again, and "caller goes
        // on" comes before "~caller".
        scheduler.start(stopper());
        trace.add("caller goes on");
        co_await nextFrame();
    };
    caller = scheduler.start(run());
    scheduler.step();
    EXPECT_EQ(trace.events, (Events{"caller goes on", "~caller"}));
}

TEST_F(SchedulerTest, DestroyingTheSchedulerDestroysItsRoutines) {
    {
        Scheduler local(clock);
        local.start(top(trace));
        // Leaves only what the scheduler's destructor causes at the end of this block.
        trace.events.clear();
    }
    EXPECT_EQ(trace.events, (Events{"~leaf", "~middle"}));
}

TEST_F(SchedulerTest, EmptyRoutinesAreRejected) {
    // Given to `start` directly, an empty routine throws to the caller. Awaited inside a routine,
    // it fails that routine instead, and the error goes to the log.
    EXPECT_THROW(scheduler.start(Routine{}), std::invalid_argument);
    auto awaitEmpty = [&]() -> Routine {
        Routine empty;
        co_await empty;
    };
    scheduler.start(awaitEmpty());
    EXPECT_EQ(log->records(), (Events{"std::invalid_argument: awaited an empty routine"}));
}

TEST_F(SchedulerTest, RoutineNeverStartedIsDestroyedByItsOwner) {
    {
        // Calling a routine function creates the coroutine suspended before its first line; only a
        // scheduler or an awaiting parent runs it.
        auto routine = leaf(trace);
        EXPECT_TRUE(routine.valid());
    }
    // Not started: its body never ran, so no guard was made.
    EXPECT_TRUE(trace.events.empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Finishes without ever waiting, so its parent goes on at once within the same step.
Routine immediate(int& count) {
    ++count;
    co_return;
}

TEST_F(SchedulerTest, ManyNestedRoutinesEndingAtOnceDoNotGrowTheStack) {
    int count = 0;
    auto run = [&]() -> Routine {
        // If each finished child left a call on the stack, this many would exhaust it. The
        // `nextFrame` between the loops makes the first 200000 run inside `start` and the rest
        // inside `step`, so both ways of resuming are covered.
        for (int i = 0; i < 200000; ++i) {
            co_await immediate(count);
        }
        co_await nextFrame();
        for (int i = 0; i < 200000; ++i) {
            co_await immediate(count);
        }
    };
    scheduler.start(run());
    EXPECT_EQ(count, 200000);
    scheduler.step();
    EXPECT_EQ(count, 400000);
    EXPECT_TRUE(log->records().empty());
}

}  // namespace
}  // namespace engine
