#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/services.h"

namespace engine {
namespace {

// Records what a routine did, in order, with the frame it happened in.
struct Trace {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
};

// Adds an event when destroyed, so tests see when a routine's locals go.
struct Guard {
    Trace& trace;
    std::string name;
    ~Guard() { trace.add("~" + name); }
};

Services withLog(std::shared_ptr<IClock> clock, std::shared_ptr<ExceptionLog> log) {
    Services registry;
    registry.clock = std::move(clock);
    registry.log = std::move(log);
    return registry;
}

class SchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ExceptionLog> log = ExceptionLog::capturing();
    ScopedServices services{withLog(clock, log)};
    Scheduler scheduler{clock};
    Trace trace;
};

Routine framesThenEnd(Trace& trace, int frames) {
    trace.add("begin");
    for (int i = 0; i < frames; ++i) {
        co_await nextFrame();
        trace.add("frame " + std::to_string(i + 1));
    }
    trace.add("end");
}

TEST_F(SchedulerTest, FirstStepRunsInsideStartAndEachFrameResumesOnce) {
    const auto handle = scheduler.start(framesThenEnd(trace, 2));
    EXPECT_EQ(trace.events, (std::vector<std::string>{"begin"}));
    EXPECT_TRUE(scheduler.isRunning(handle));
    scheduler.step();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"begin", "frame 1"}));
    scheduler.step();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"begin", "frame 1", "frame 2", "end"}));
    EXPECT_FALSE(scheduler.isRunning(handle));
    EXPECT_EQ(scheduler.count(), 0u);
}

}  // namespace
}  // namespace engine
