#include "engine/desktop/frame_buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using engine::desktop::FrameBufferPool;
using Buffer = FrameBufferPool::Buffer;

// Records what happens to each waiting request, by name.
struct Line {
    std::vector<std::string> granted;
    std::vector<std::string> cancelled;
    std::vector<Buffer> buffers;  // the granted ones, kept to give back

    FrameBufferPool::Waiter waiter(const std::string& name, std::size_t size) {
        return {size,
                [this, name](Buffer buffer) {
                    granted.push_back(name);
                    buffers.push_back(std::move(buffer));
                },
                [this, name] { cancelled.push_back(name); }};
    }
};

TEST(FrameBufferPool, GivesBuffersUpToItsBudgetAndQueuesTheRest) {
    FrameBufferPool pool(300);
    Line line;
    auto first = pool.acquire(line.waiter("first", 100));
    auto second = pool.acquire(line.waiter("second", 200));
    ASSERT_TRUE(first && second);
    EXPECT_GE(first->capacity, 100u);
    EXPECT_FALSE(pool.acquire(line.waiter("third", 100)));
    EXPECT_TRUE(line.granted.empty());
    EXPECT_EQ(pool.inUse(), 300u);
    pool.release(std::move(*first));
    EXPECT_EQ(line.granted, std::vector<std::string>{"third"});
    EXPECT_LE(pool.allocated(), 300u);
    pool.release(std::move(*second));
    EXPECT_EQ(pool.inUse(), line.buffers.back().capacity);
}

// The first in line is served first, so a large request is not passed over forever by small ones
// that would fit; a free buffer too small for it is dropped to make room.
TEST(FrameBufferPool, ServesWaitersInTheOrderTheyCame) {
    FrameBufferPool pool(400);
    Line line;
    auto a = pool.acquire(line.waiter("a", 100));
    auto b = pool.acquire(line.waiter("b", 100));
    auto c = pool.acquire(line.waiter("c", 200));
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(pool.acquire(line.waiter("large", 300)));
    EXPECT_FALSE(pool.acquire(line.waiter("small", 100)));
    pool.release(std::move(*a));
    EXPECT_TRUE(line.granted.empty()) << "the small one went before the large one";
    pool.release(std::move(*c));
    EXPECT_EQ(line.granted, (std::vector<std::string>{"large"}));
    EXPECT_GE(line.buffers.back().capacity, 300u);
    EXPECT_LE(pool.allocated(), 400u);
    pool.release(std::move(*b));
    EXPECT_EQ(line.granted, (std::vector<std::string>{"large", "small"}));
}

TEST(FrameBufferPool, ReusesAGivenBackBufferThatIsLargeEnough) {
    FrameBufferPool pool(1000);
    Line line;
    auto buffer = pool.acquire(line.waiter("first", 500));
    ASSERT_TRUE(buffer);
    const std::uint8_t* bytes = buffer->bytes.get();
    pool.release(std::move(*buffer));
    auto again = pool.acquire(line.waiter("again", 400));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes.get(), bytes);
    EXPECT_EQ(pool.allocated(), 500u);
}

// A frame larger than the whole budget still gets a buffer, once nothing else is held, so no
// request can wait forever.
TEST(FrameBufferPool, MeetsARequestAboveTheBudgetOnceNothingElseIsHeld) {
    FrameBufferPool pool(100);
    Line line;
    auto small = pool.acquire(line.waiter("small", 50));
    ASSERT_TRUE(small);
    EXPECT_FALSE(pool.acquire(line.waiter("huge", 500)));
    pool.release(std::move(*small));
    EXPECT_EQ(line.granted, std::vector<std::string>{"huge"});
    EXPECT_EQ(pool.allocated(), 500u);
}

TEST(FrameBufferPool, CancelsTheWaitersWhenTheyAreDropped) {
    Line line;
    {
        FrameBufferPool pool(100);
        auto held = pool.acquire(line.waiter("held", 100));
        ASSERT_TRUE(held);
        EXPECT_FALSE(pool.acquire(line.waiter("one", 10)));
        pool.cancelWaiters();
        EXPECT_EQ(line.cancelled, std::vector<std::string>{"one"});
        EXPECT_FALSE(pool.acquire(line.waiter("two", 10)));
        pool.release(std::move(*held));
        EXPECT_FALSE(pool.acquire(line.waiter("three", 200)));
    }
    EXPECT_EQ(line.granted, std::vector<std::string>{"two"});
    EXPECT_EQ(line.cancelled, (std::vector<std::string>{"one", "three"}));
}

}  // namespace

// Every buffer can go straight to the disk, a frame's size or not, and holds all its bytes.
TEST(FrameBufferPool, GivesPageAlignedBuffersOfEverySize) {
    constexpr std::size_t kFrame = std::size_t{2} << 20;
    for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, kFrame,
                                   kFrame + 1, 3 * kFrame + 12345}) {
        SCOPED_TRACE(size);
        FrameBufferPool pool(size);
        Line line;
        auto buffer = pool.acquire(line.waiter("one", size));
        ASSERT_TRUE(buffer);
        EXPECT_EQ(
            reinterpret_cast<std::uintptr_t>(buffer->bytes.get()) % FrameBufferPool::kAlignment,
            0u);
        std::fill_n(buffer->bytes.get(), buffer->capacity, std::uint8_t{0x5a});
        EXPECT_EQ(buffer->bytes[buffer->capacity - 1], 0x5a);
        pool.release(std::move(*buffer));
    }
}
