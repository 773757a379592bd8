/*
 * Drives recompression and load requests from both ends: a producer reports progress and then
 * finishes, while a consumer polls for the end before it reads the result or asset. Progress
 * reaches 1 only through a successful finish, so the checks pair the progress value with the done
 * flag. Where the producer runs on its own thread, the order in which the two become visible is
 * tested as well. The last test covers the release of an asset's bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/frame_waker.h"
#include "engine/recompression.h"
#include "engine/resources.h"

namespace {

using engine::RecompressRequest;
using engine::ResourceRequest;

TEST(RecompressRequest, ReachesOneOnlyWhenItSucceeds) {
    RecompressRequest request;
    EXPECT_FALSE(request.isDone());
    request.reportProgress(0.5f);
    EXPECT_FLOAT_EQ(request.progress(), 0.5f);
    request.finish(0);
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(request.result(), 0);
    EXPECT_FLOAT_EQ(request.progress(), 1.0f);
}

TEST(RecompressRequest, KeepsItsProgressAndCodeOnFailure) {
    // Any code but 0 counts as a failure, so progress must stay at 0.25 instead of jumping to 1.
    for (int code : {1, 2, 4, 8, 9, 10, 11, 13}) {
        RecompressRequest request;
        request.reportProgress(0.25f);
        request.finish(code);
        request.reportProgress(0.75f);  // late report after the end is ignored
        EXPECT_EQ(request.result(), code);
        EXPECT_FLOAT_EQ(request.progress(), 0.25f) << code;
    }
}

// A finished request wakes the frame loop; a progress report does not.
TEST(Requests, WakeTheFrameLoopWhenTheyFinishOnly) {
    auto recompressWaker = std::make_shared<engine::FrameWaker>();
    RecompressRequest recompress(recompressWaker);
    recompress.reportProgress(0.5f);
    EXPECT_FALSE(recompressWaker->woken());
    recompress.finish(0);
    EXPECT_TRUE(recompressWaker->woken());

    auto loadWaker = std::make_shared<engine::FrameWaker>();
    ResourceRequest load(loadWaker);
    load.reportProgress(0.5f);
    EXPECT_FALSE(loadWaker->woken());
    load.finish(nullptr);
    EXPECT_TRUE(loadWaker->woken());
}

// A reader on another thread never sees progress 1 before the request is done.
TEST(RecompressRequest, ProgressOneImpliesDoneAcrossThreads) {
    for (int round = 0; round < 50; ++round) {
        RecompressRequest request;
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) {
                // The highest report is 99 / 100 = 0.99, so a reading of 1 can come only from
                // finish().
                request.reportProgress(static_cast<float>(i) / 100.0f);
            }
            request.finish(0);
        });
        bool violated = false;
        while (!request.isDone()) {
            // Progress is read before the flag is read again. In the opposite order, a finish
            // between the two reads would look like a violation.
            if (request.progress() >= 1.0f && !request.isDone()) {
                violated = true;
            }
        }
        worker.join();
        EXPECT_FALSE(violated);
    }
}

TEST(ResourceRequest, PublishesItsAssetWithTheDoneFlag) {
    ResourceRequest request;
    EXPECT_EQ(request.asset(), nullptr);
    auto asset = std::make_shared<engine::Asset>(engine::AssetKind::RawData,
                                                 std::vector<std::uint8_t>{1, 2, 3});
    std::thread loader([&] {
        request.reportProgress(0.5f);
        request.finish(asset);
    });
    // The loader is joined only at the end, so the done flag alone must make the asset visible
    // here.
    while (!request.isDone()) {
    }
    std::shared_ptr<engine::Asset> loaded = request.asset();
    ASSERT_EQ(loaded, asset);
    EXPECT_EQ(loaded->bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FLOAT_EQ(request.progress(), 1.0f);
    loader.join();
}

TEST(ResourceRequest, EndsWithoutAssetWhenNothingLoaded) {
    ResourceRequest request;
    request.reportProgress(0.3f);
    request.finish(nullptr);
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(request.asset(), nullptr);
    EXPECT_LT(request.progress(), 1.0f);
}

TEST(Asset, ReleaseFreesItsContent) {
    engine::Asset asset(engine::AssetKind::RawData, std::vector<std::uint8_t>(1000, 7));
    EXPECT_TRUE(asset.isLoaded());
    asset.release();
    EXPECT_FALSE(asset.isLoaded());
    EXPECT_TRUE(asset.bytes().empty());
    // An emptied vector can still hold its memory; zero capacity shows that the 1000 bytes were
    // given back.
    EXPECT_EQ(asset.bytes().capacity(), 0u);
}

}  // namespace
