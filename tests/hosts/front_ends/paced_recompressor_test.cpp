// The simulated slow storage, pumped by hand on a manual clock over a scripted recompressor.
#include "hosts/paced_recompressor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/clock.h"
#include "engine/desktop/bundle_format.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;

// Hands out requests that the test finishes.
class ScriptedRecompressor : public engine::IBundleRecompressor {
public:
    std::shared_ptr<engine::RecompressRequest> recompress(const fs::path&, const fs::path&,
                                                          engine::Compression, std::uint32_t,
                                                          std::optional<std::int64_t>,
                                                          engine::ThreadPriority) override {
        // A refused call returns null and records no request.
        if (refuse) {
            return nullptr;
        }
        requests.push_back(std::make_shared<engine::RecompressRequest>());
        return requests.back();
    }
    std::shared_ptr<engine::RecompressRequest> recompressOver(
        const fs::path& source, const fs::path& destination, const engine::DeltaBase&,
        std::optional<std::int64_t> expectedSize, engine::ThreadPriority priority) override {
        // Requests from either entry point land in the same list, in the order they were started.
        return recompress(source, destination, engine::Compression::Uncompressed, 0, expectedSize,
                          priority);
    }
    bool refuse = false;
    std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
};

class PacedRecompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "paced-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the path is taken from the pattern only
        // after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // A bundle of 1000 bytes at 100 bytes a second: ten seconds.
        const auto header = engine::desktop::encodeBundleHeader({1, 1000});
        // Only the header is written: the 1000 bytes are the size it states, not the length of the
        // file. The temporary stream closes at the end of the statement, so the file is complete
        // before a test reads it.
        std::ofstream(dir / "bundle", std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()),
                   static_cast<std::streamsize>(header.size()));
        std::ofstream(dir / "plain") << "not a bundle";
    }
    void TearDown() override {
        // The error code overload keeps a failed removal from throwing. If SetUp stopped early,
        // dir is empty and nothing is removed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::shared_ptr<engine::RecompressRequest> start(const char* source) {
        return paced.recompress(dir / source, dir / "out", engine::Compression::Uncompressed, 0,
                                std::nullopt, engine::ThreadPriority::Low);
    }
    // Takes the absolute time on the clock, not a step, and sets it before the pump that is to act
    // on it.
    void pumpAt(double seconds) {
        clock->set(seconds);
        paced.pump();
    }

    fs::path dir;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::shared_ptr<ScriptedRecompressor> inner = std::make_shared<ScriptedRecompressor>();
    // Declared last because members are initialised in order and this one takes both inner and
    // clock.
    PacedRecompressor paced{inner, 100.0, clock};
};

// The extraction has succeeded before the first pump, so the time alone decides the progress: at
// 2.5 seconds, 250 of 1000 bytes are due, which is 0.25. The success is passed on at 10 seconds.
TEST_F(PacedRecompressorTest, SuccessWaitsForItsTime) {
    auto request = start("bundle");
    ASSERT_NE(request, nullptr);
    inner->requests[0]->finish(engine::recompress_result::kSuccess);
    const std::pair<double, float> timeline[] = {{2.5, 0.25f}, {5.0, 0.5f}, {9.0, 0.9f}};
    for (const auto& [at, progress] : timeline) {
        pumpAt(at);
        EXPECT_FALSE(request->isDone()) << at;
        EXPECT_FLOAT_EQ(request->progress(), progress) << at;
    }
    pumpAt(10.0);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), engine::recompress_result::kSuccess);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
}

TEST_F(PacedRecompressorTest, SlowerExtractionShowsItsOwnProgress) {
    auto request = start("bundle");
    // At 5 seconds half of the bytes are due, but the extraction reports 0.1, and the smaller of
    // the two is shown.
    inner->requests[0]->reportProgress(0.1f);
    pumpAt(5.0);
    EXPECT_FLOAT_EQ(request->progress(), 0.1f);
    pumpAt(20.0);
    EXPECT_FALSE(request->isDone());  // time is up, the extraction is not
    EXPECT_LT(request->progress(), 1.0f);
    inner->requests[0]->finish(engine::recompress_result::kSuccess);
    // The clock stays at 20; another pump is enough to pass on the end.
    pumpAt(20.0);
    EXPECT_TRUE(request->isDone());
}

// Half a second is far short of the ten that a success would take, so a failure does not wait for
// the simulated storage.
TEST_F(PacedRecompressorTest, FailureIsPassedOnAtOnce) {
    auto request = start("bundle");
    inner->requests[0]->finish(engine::recompress_result::kWriteFailed);
    pumpAt(0.5);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), engine::recompress_result::kWriteFailed);
}

// The plain file has no bundle header to take a size from, and the result arrives with no time
// passed at all.
TEST_F(PacedRecompressorTest, NotABundleIsNotHeldBack) {
    auto request = start("plain");
    inner->requests[0]->finish(engine::recompress_result::kNotABundle);
    pumpAt(0.0);
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), engine::recompress_result::kNotABundle);
}

// A null from the inner recompressor reaches the caller as null, not as a request that could never
// end.
TEST_F(PacedRecompressorTest, NoInnerRequestNoRequest) {
    inner->refuse = true;
    EXPECT_EQ(start("bundle"), nullptr);
}

TEST_F(PacedRecompressorTest, RequestsStillPacedEndWhenItGoes) {
    // At 1 byte a second the bundle would take 1000 seconds, and nothing here moves the clock or
    // pumps, so only the destruction can end the two requests.
    auto waiting = std::make_shared<PacedRecompressor>(inner, 1.0, clock);
    auto done = waiting->recompress(dir / "bundle", dir / "out", engine::Compression::Uncompressed,
                                    0, std::nullopt, engine::ThreadPriority::Low);
    auto open = waiting->recompress(dir / "bundle", dir / "out2", engine::Compression::Uncompressed,
                                    0, std::nullopt, engine::ThreadPriority::Low);
    inner->requests[0]->finish(engine::recompress_result::kSuccess);
    // Destroying the pacer ends both: the finished extraction keeps its own result, and the one
    // still running is reported as cancelled. The test's own shares keep the requests readable
    // afterwards.
    waiting.reset();
    EXPECT_TRUE(done->isDone());
    EXPECT_EQ(done->result(), engine::recompress_result::kSuccess);
    EXPECT_TRUE(open->isDone());
    EXPECT_EQ(open->result(), engine::recompress_result::kCancelled);
}

// A speed of zero would give a bundle no finite time to end in, and without an inner recompressor
// there is nothing to pace. Both are refused at construction.
TEST_F(PacedRecompressorTest, NeedsASpeed) {
    EXPECT_THROW(PacedRecompressor(inner, 0.0, clock), std::invalid_argument);
    EXPECT_THROW(PacedRecompressor(nullptr, 1.0, clock), std::invalid_argument);
}

}  // namespace
}  // namespace hosts
