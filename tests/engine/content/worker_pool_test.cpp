#include "engine/desktop/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

using engine::ThreadPriority;
using engine::desktop::WorkerPool;

TEST(WorkerPool, RunsEverySubmittedJob) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(3, ThreadPriority::Normal);
        for (int i = 0; i < 20; ++i) {
            pool.submit({[&](const std::atomic<bool>&) { ++ran; }, {}});
        }
        while (ran.load() < 20) {
        }
    }
    EXPECT_EQ(ran.load(), 20);
}

// 0 asks for one thread per hardware thread; any other count is kept, and a one-thread pool
// runs its jobs in order, which the resources loader relies on.
TEST(WorkerPool, HasTheThreadsItWasAskedFor) {
    const struct {
        std::size_t asked;
        std::size_t expected;
    } cases[] = {{0, WorkerPool::machineThreads()}, {1, 1}, {3, 3}};
    for (const auto& c : cases) {
        WorkerPool pool(c.asked, ThreadPriority::Low);
        EXPECT_EQ(pool.size(), c.expected) << c.asked;
    }
}

// Threads start as jobs arrive, one beyond those running and never beyond the limit: an idle pool
// costs nothing, jobs that all wait for each other get a thread each, and the next job finds an
// idle thread rather than having its caller make one.
TEST(WorkerPool, KeepsOneThreadIdleBesideTheJobsRunning) {
    const struct {
        std::size_t limit;
        int jobs;
        std::size_t started;
    } cases[] = {{8, 0, 0}, {8, 1, 2}, {8, 3, 4}, {2, 3, 2}};
    for (const auto& c : cases) {
        std::atomic<bool> release{false};
        std::atomic<int> running{0};
        std::atomic<int> ran{0};
        WorkerPool pool(c.limit, ThreadPriority::Normal);
        for (int i = 0; i < c.jobs; ++i) {
            pool.submit({[&](const std::atomic<bool>&) {
                             ++running;
                             while (!release.load()) {
                             }
                             ++ran;
                         },
                         {}});
        }
        // A worker starts the next thread before it runs its job.
        while (running.load() < std::min(c.jobs, static_cast<int>(c.limit))) {
        }
        EXPECT_EQ(pool.started(), c.started) << c.limit << " " << c.jobs;
        release = true;
        while (ran.load() < c.jobs) {
        }
        EXPECT_EQ(pool.started(), c.started) << c.limit << " " << c.jobs;
    }
}

// A running job is told to stop and a queued one is cancelled instead of run, so destroying the
// pool never leaves a job's owner waiting.
TEST(WorkerPool, StopsRunningAndCancelsQueuedJobsWhenDestroyed) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> secondCancelled{false};
    {
        WorkerPool pool(1, ThreadPriority::Normal);
        pool.submit({[&](const std::atomic<bool>& stopping) {
                         started = true;
                         while (!stopping.load()) {
                         }
                         sawStop = true;
                     },
                     {}});
        pool.submit(
            {[&](const std::atomic<bool>&) { secondRan = true; }, [&] { secondCancelled = true; }});
        while (!started.load()) {
        }
    }
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(secondRan.load());
    EXPECT_TRUE(secondCancelled.load());
}

// Stopping does what destruction does, and whatever is submitted after it (by a job that another
// pool runs, say) is cancelled at once instead of waiting in a queue nobody serves.
TEST(WorkerPool, CancelsWhatIsSubmittedOnceStopped) {
    WorkerPool pool(2, ThreadPriority::Normal);
    pool.stop();
    bool ran = false;
    bool cancelled = false;
    pool.submit({[&](const std::atomic<bool>&) { ran = true; }, [&] { cancelled = true; }});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(cancelled);
    pool.stop();
}

TEST(WorkerPool, LowPriorityWorkersRunAtTheLowestNiceValue) {
    std::atomic<int> nice{-100};
    {
        WorkerPool pool(1, ThreadPriority::Low);
        pool.submit({[&](const std::atomic<bool>&) {
                         auto tid = static_cast<id_t>(::syscall(SYS_gettid));
                         nice = ::getpriority(PRIO_PROCESS, tid);
                     },
                     {}});
        while (nice.load() == -100) {
        }
    }
    EXPECT_EQ(nice.load(), 19);
}

}  // namespace
