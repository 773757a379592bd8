// Cost of one scheduler frame per routine, for many routines at once.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/clock.h"
#include "engine/scheduler.h"

namespace {

using engine::Routine;

Routine waitSeconds(double seconds) {
    for (;;) {
        co_await engine::waitRealSeconds(seconds);
    }
}

Routine everyFrame(long& ticks) {
    for (;;) {
        co_await engine::nextFrame();
        ++ticks;
    }
}

Routine untilFlag(const bool& flag) {
    for (;;) {
        co_await engine::waitUntil([&] { return flag; });
        co_await engine::nextFrame();
    }
}

Routine nestedEveryFrame(long& ticks, int depth) {
    if (depth == 0) {
        co_await everyFrame(ticks);
    } else {
        co_await nestedEveryFrame(ticks, depth - 1);
    }
}

// Routines waiting on real time that has not passed: each frame only checks them.
void BM_WaitingRoutines(benchmark::State& state) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scheduler scheduler(clock);
    for (long i = 0; i < state.range(0); ++i) {
        scheduler.start(waitSeconds(1.0e9));
    }
    for (auto _ : state) {
        scheduler.step();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WaitingRoutines)->Arg(10000);

// Routines polling a condition that does not hold.
void BM_PollingRoutines(benchmark::State& state) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scheduler scheduler(clock);
    bool flag = false;
    for (long i = 0; i < state.range(0); ++i) {
        scheduler.start(untilFlag(flag));
    }
    for (auto _ : state) {
        scheduler.step();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PollingRoutines)->Arg(10000);

// Routines resumed every frame (a coroutine resume and suspend each).
void BM_ResumedRoutines(benchmark::State& state) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scheduler scheduler(clock);
    long ticks = 0;
    for (long i = 0; i < state.range(0); ++i) {
        scheduler.start(everyFrame(ticks));
    }
    for (auto _ : state) {
        scheduler.step();
    }
    benchmark::DoNotOptimize(ticks);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResumedRoutines)->Arg(10000);

// The same, each resumed three routines deep.
void BM_ResumedNestedRoutines(benchmark::State& state) {
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scheduler scheduler(clock);
    long ticks = 0;
    for (long i = 0; i < state.range(0); ++i) {
        scheduler.start(nestedEveryFrame(ticks, 2));
    }
    for (auto _ : state) {
        scheduler.step();
    }
    benchmark::DoNotOptimize(ticks);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResumedNestedRoutines)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
