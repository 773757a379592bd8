#include "engine/frame_waker.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>

namespace engine {
namespace {

bool readable(int descriptor) {
    pollfd event{descriptor, POLLIN, 0};
    return ::poll(&event, 1, 0) == 1;
}

TEST(FrameWaker, AWakeIsPendingUntilTakenAndShowsOnItsDescriptor) {
    FrameWaker waker;
    EXPECT_FALSE(waker.woken());
    EXPECT_FALSE(readable(waker.descriptor()));
    waker.wake();
    waker.wake();  // a second wake while one is pending changes nothing
    EXPECT_TRUE(waker.woken());
    EXPECT_TRUE(readable(waker.descriptor()));
    waker.wait(60.0);  // returns at once: a wake is pending
    EXPECT_TRUE(waker.takeWake());
    EXPECT_FALSE(waker.woken());
    EXPECT_FALSE(readable(waker.descriptor()));
    EXPECT_FALSE(waker.takeWake());
}

// The wait ends when another thread wakes it, and what that thread published before is seen.
TEST(FrameWaker, AWakeFromAnotherThreadEndsTheWaitAndPublishesWhatCameBefore) {
    FrameWaker waker;
    int result = 0;
    int hooked = 0;
    waker.setWakeHook([&hooked] { ++hooked; });
    std::thread worker([&] {
        result = 42;
        waker.wake();
    });
    waker.wait(60.0);  // a wake ends it at once; none fails below
    EXPECT_TRUE(waker.takeWake());
    EXPECT_EQ(result, 42);
    worker.join();
    EXPECT_EQ(hooked, 1);
}

}  // namespace
}  // namespace engine
