// Counts every heap allocation of this test binary, to show that stepping running routines
// allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/clock.h"
#include "engine/scheduler.h"

namespace {

// Constant-initialized, so it is ready before any dynamic initializer allocates, and atomic
// because any thread may allocate.
std::atomic<std::size_t> g_allocations{0};

void* countedAllocation(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for exhausted memory, so an empty request
    // asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

// These replacements serve the whole binary. Memory comes from malloc, so each delete form below,
// sized or not, must hand it to free.
void* operator new(std::size_t size) {
    return countedAllocation(size);
}
void* operator new[](std::size_t size) {
    return countedAllocation(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace engine {
namespace {

Routine innermost(int& ticks) {
    for (;;) {
        co_await nextFrame();
        ++ticks;
        co_await waitRealSeconds(0.01);
    }
}

Routine waitingForEver(int& ticks, const bool& flag) {
    for (;;) {
        co_await waitUntil([&] { return flag; });
        ++ticks;
        co_await nextFrame();
    }
}

Routine nested(int& ticks) {
    for (;;) {
        // innermost() never returns, so this await runs once per routine and creates its inner
        // frame during the first steps.
        co_await innermost(ticks);
    }
}

TEST(AllocationTest, SteppingRunningRoutinesAllocatesNothing) {
    auto clock = std::make_shared<ManualClock>();
    Scheduler scheduler(clock);
    int ticks = 0;
    bool flag = false;
    for (int i = 0; i < 100; ++i) {
        scheduler.start(nested(ticks));
        scheduler.start(waitingForEver(ticks, flag));
    }
    // Steps taken before the baseline let the routines reach their waits and create nested frames,
    // keeping those start-up allocations out of the count.
    for (int frame = 0; frame < 3; ++frame) {
        clock->advance(0.02);
        scheduler.step();
    }
    const std::size_t before = g_allocations.load();
    for (int frame = 0; frame < 200; ++frame) {
        clock->advance(0.005);
        // True on frames 0, 3, 6 and so on, so waits are seen both holding and ending.
        flag = frame % 3 == 0;
        scheduler.step();
    }
    EXPECT_EQ(g_allocations.load() - before, 0u);
    // Guards against an empty pass: zero allocations would mean little if the routines had not
    // advanced.
    EXPECT_GT(ticks, 1000);
    EXPECT_EQ(scheduler.count(), 200u);
}

TEST(AllocationTest, CountingSeesTheFrameOfANewRoutine) {
    auto clock = std::make_shared<ManualClock>();
    Scheduler scheduler(clock);
    int ticks = 0;
    const std::size_t before = g_allocations.load();
    scheduler.start(innermost(ticks));
    // The control for the test above: a counter that missed coroutine frames would make its zero
    // meaningless.
    EXPECT_GE(g_allocations.load() - before, 1u);
}

}  // namespace
}  // namespace engine
