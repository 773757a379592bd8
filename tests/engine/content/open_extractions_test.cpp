/*
 * Checks the limit on extractions open at once: admit runs a start function immediately or queues
 * it, ended starts the next in line, and close hands back those still queued.
 */
#include "engine/desktop/open_extractions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::desktop::OpenExtractions;

TEST(OpenExtractions, StartsUpToTheLimitAndTheNextInLineAsEachEnds) {
    OpenExtractions open(2);
    std::vector<int> started;
    for (int i = 0; i < 4; ++i) {
        open.admit([&started, i] { started.push_back(i); });
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    open.ended();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    // Closed, it starts nothing more and gives the one still waiting back to be cancelled.
    const auto waiting = open.close();
    ASSERT_EQ(waiting.size(), 1u);
    open.ended();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    // What close returns is the start function itself, here the one for 3, so calling it by hand
    // shows which was left.
    waiting.front()();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
}

TEST(OpenExtractions, APlaceGivenBackWithNoneWaitingIsFreeForTheNext) {
    OpenExtractions open(1);
    int started = 0;
    open.admit([&started] { ++started; });
    open.ended();
    open.admit([&started] { ++started; });
    EXPECT_EQ(started, 2);
}

}  // namespace
