#include "engine/desktop/output_sync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "engine/content/content_test_support.h"

namespace {

using content_test::ScratchDir;
using engine::ThreadPriority;
using engine::desktop::OutputSync;
using engine::desktop::UniqueFd;
namespace code = engine::recompress_result;

UniqueFd openOutput(const ScratchDir& dir, const char* name, int flags) {
    return UniqueFd(::open((dir / name).c_str(), flags | O_CREAT | O_CLOEXEC, 0644));
}

// What the sync gave, once `done` has run.
struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    std::atomic<bool> onCaller{false};
};

std::function<void(int)> noteIn(Outcome& outcome) {
    const std::thread::id caller = std::this_thread::get_id();
    return [&outcome, caller](int result) {
        outcome.result = result;
        outcome.onCaller = std::this_thread::get_id() == caller;
        outcome.done = true;
    };
}

// An output is reported synced only when its sync succeeded; a descriptor that cannot be synced
// (opened for its path only) is a failed write, not a success.
TEST(OutputSync, ReportsEachOutputsSync) {
    ScratchDir dir;
    const struct {
        const char* what;
        int flags;
        int result;
    } cases[] = {
        {"a written file", O_WRONLY, code::kSuccess},
        {"a descriptor that cannot be synced", O_PATH, code::kWriteFailed},
    };
    OutputSync syncs(ThreadPriority::Normal);
    for (const auto& c : cases) {
        Outcome outcome;
        UniqueFd output = openOutput(dir, "out", c.flags);
        ASSERT_TRUE(output.valid()) << c.what;
        syncs.syncAndClose(std::move(output), noteIn(outcome));
        content_test::pollUntil([&] { return outcome.done.load(); });
        EXPECT_EQ(outcome.result.load(), c.result) << c.what;
        EXPECT_FALSE(outcome.onCaller.load()) << c.what;
        content_test::pollUntil([&] { return syncs.waiting() == 0; });
    }
}

// Past the bound of outputs waiting, the caller syncs its own output before it goes on, so the
// descriptors held open never exceed the bound.
TEST(OutputSync, SyncsOnTheCallersThreadPastTheBound) {
    ScratchDir dir;
    OutputSync syncs(ThreadPriority::Normal, 1, 1);
    std::atomic<bool> release{false};
    std::atomic<bool> firstDone{false};
    syncs.syncAndClose(openOutput(dir, "first", O_WRONLY), [&](int) {
        while (!release.load()) {
        }
        firstDone = true;
    });
    Outcome second;
    syncs.syncAndClose(openOutput(dir, "second", O_WRONLY), noteIn(second));
    EXPECT_TRUE(second.done.load());
    EXPECT_TRUE(second.onCaller.load());
    EXPECT_EQ(second.result.load(), code::kSuccess);
    EXPECT_FALSE(firstDone.load());
    release = true;
    content_test::pollUntil([&] { return firstDone.load() && syncs.waiting() == 0; });
}

// An output handed in once the stage has stopped is closed unsynced and reported cancelled,
// never synced.
TEST(OutputSync, CancelsAnOutputOnceStopped) {
    ScratchDir dir;
    OutputSync syncs(ThreadPriority::Normal);
    syncs.stop();
    Outcome outcome;
    syncs.syncAndClose(openOutput(dir, "out", O_WRONLY), noteIn(outcome));
    EXPECT_TRUE(outcome.done.load());
    EXPECT_EQ(outcome.result.load(), code::kCancelled);
    EXPECT_EQ(syncs.waiting(), 0u);
}

// The default bound is a quarter of the descriptors the process may open, capped.
TEST(OutputSync, BoundsTheOutputsWaitingByTheDescriptorLimit) {
    const struct {
        rlim_t descriptors;
        std::size_t bound;
    } cases[] = {{400, 100}, {2, 1}, {8000, 1024}};
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const auto& c : cases) {
        rlimit limited = saved;
        limited.rlim_cur = std::min(c.descriptors, saved.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
        const std::size_t bound = OutputSync::defaultMaxWaiting();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        if (limited.rlim_cur == c.descriptors) {
            EXPECT_EQ(bound, c.bound) << c.descriptors;
        }
    }
}

}  // namespace
