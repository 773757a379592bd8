// Extraction resumed from the file an interrupted one left: only the frames that do not match
// their checksums are extracted again, and the result is the bundle's content, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/direct_output.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/frame_resume.h"
#include "engine/desktop/unique_fd.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
namespace code = engine::recompress_result;

constexpr std::size_t kFrames = 6;

// Run on pools of one worker and of three: with one, the decoding task checks most frames that
// the file may hold itself; with three, the checkers run ahead of it. Frames of a size that is
// not a multiple of the disk's blocks lie across block boundaries, and are read back in the
// blocks around them.
struct Setup {
    std::size_t workers;
    std::uint32_t frameSize;
};

class Resume : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        content_test::writeFile(dir / "raw", content);
        packBundle(dir / "raw", dir / "bundle", {.workers = 1, .frameSize = GetParam().frameSize});
    }

    // Extracts into `out`, which holds what an earlier extraction left; gives the bytes kept.
    double extract() {
        auto request =
            service.recompress(dir / "bundle", dir / "out", engine::Compression::Uncompressed, 0,
                               std::nullopt, engine::ThreadPriority::Low);
        content_test::pollUntil([&] { return request->isDone(); });
        EXPECT_EQ(request->result(), code::kSuccess);
        EXPECT_EQ(content_test::readFile(dir / "out"), content);
        return static_cast<double>(request->kept()) * static_cast<double>(size);
    }

    double bytesOf(const std::vector<bool>& kept) const {
        double bytes = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bytes +=
                kept[i] ? static_cast<double>(std::min<std::size_t>(frame, size - i * frame)) : 0;
        }
        return bytes;
    }

    // Which frames the output holds, read back the way a rerun reads them: straight from the
    // disk into a page-aligned buffer, then into a buffer at an odd address, which the disk
    // refuses and the page cache serves (the two must agree).
    std::vector<bool> keptFrames() {
        Bytes bundle = content_test::readFile(dir / "bundle");
        BundleHeader header;
        EXPECT_EQ(decodeBundleHeader(bundle, header), HeaderStatus::Valid);
        FrameTable table;
        EXPECT_TRUE(decodeAnyFrameTable({bundle.data() + kBundleHeaderSize, header.tableBytes},
                                        header, bundle.size(), table));
        std::error_code error;
        UniqueFd fd = openForReading(dir / "out", error);
        UniqueFd reader = openHeldFrames(dir / "out", fd.get());
        EXPECT_TRUE(reader.valid());
        const std::size_t within = framesWithin(table, std::filesystem::file_size(dir / "out"));
        FrameBufferPool pool;
        // Room for a frame and the parts of the disk blocks it begins and ends in.
        const std::size_t room = frame + 2 * engine::desktop::DirectOutput::kAlignment;
        auto buffer = pool.acquire({room + 1, {}, {}});
        std::vector<bool> kept;
        for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
            const std::span<std::uint8_t> bytes(buffer->bytes.get() + shift, room);
            std::vector<bool> found;
            for (std::size_t i = 0; i < table.frames.size(); ++i) {
                found.push_back(i < within && holdsFrame(reader.get(), table.frames[i], bytes));
            }
            EXPECT_TRUE(kept.empty() || found == kept) << "at an odd address: " << shift;
            kept = found;
        }
        pool.release(std::move(*buffer));
        return kept;
    }

    const std::size_t frame = GetParam().frameSize;
    // The last frame is shorter than the others.
    const std::size_t size = (kFrames - 1) * frame + 1000;
    content_test::ScratchDir dir;
    const Bytes content = content_test::sampleContent(size, 5);
    BundleRecompressor service{GetParam().workers};
};

// A kill between two frames leaves the frames before it; the rerun extracts only the rest.
TEST_P(Resume, AfterAKillAtEachFrameBoundaryTheRerunIsByteExact) {
    for (std::size_t boundary = 0; boundary <= kFrames; ++boundary) {
        SCOPED_TRACE(boundary);
        const std::size_t end = std::min<std::size_t>(boundary * frame, size);
        content_test::writeFile(
            dir / "out",
            Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(end)));
        const std::vector<bool> kept = keptFrames();
        EXPECT_EQ(std::count(kept.begin(), kept.end(), true), boundary);
        EXPECT_NEAR(extract(), static_cast<double>(end), 1.0);
    }
}

TEST_P(Resume, ExtractsAgainOnlyTheFramesThatAreZeroedOrGarbled) {
    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"whole", [](Bytes&) {}, {true, true, true, true, true, true}},
        {"a frame zeroed after a power loss",
         [&](Bytes& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(2 * frame), frame, 0);
         },
         {true, true, false, true, true, true}},
        {"a byte garbled in two frames",
         [&](Bytes& b) {
             b[7] ^= 0x40;
             b[4 * frame + 9] ^= 0x01;
         },
         {false, true, true, true, false, true}},
        {"a stale tail beyond the bundle's end",
         [&](Bytes& b) { b.resize(b.size() + 100, 'x'); },
         {true, true, true, true, true, true}},
        {"cut in a frame",
         [&](Bytes& b) { b.resize(3 * frame + 10); },
         {true, true, true, false, false, false}},
        {"another bundle's bytes",
         [&](Bytes& b) { b = content_test::sampleContent(b.size(), 9); },
         {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes left = content;
        c.damage(left);
        content_test::writeFile(dir / "out", left);
        EXPECT_EQ(keptFrames(), c.kept);
        EXPECT_NEAR(extract(), bytesOf(c.kept), 1.0);
    }
}

TEST_P(Resume, NeverWritesThroughALinkOrIntoADirectory) {
    content_test::writeFile(dir / "elsewhere", content);
    std::filesystem::create_symlink(dir / "elsewhere", dir / "out");
    EXPECT_EQ(extract(), 0.0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out"));
    EXPECT_EQ(content_test::readFile(dir / "elsewhere"), content);
}

// Each frame is read back by one thread only: a checker passes over a frame that the task writing
// it took first, and a task that finds its frame still being checked hands its decoding to the
// checker, unless the verdict came first.
TEST(HeldFrames, EachFrameIsReadBackOnceAndDecodedByOneThread) {
    using Verdict = HeldFrames::Verdict;
    HeldFrames held(4);
    EXPECT_TRUE(held.take(1));
    EXPECT_FALSE(held.take(1));
    EXPECT_EQ(held.claim(), 0u);
    EXPECT_EQ(held.claim(), 2u) << "a frame taken by its task is not read again";
    EXPECT_TRUE(held.handOver(2));
    EXPECT_EQ(held.verdict(2), Verdict::Handed);
    EXPECT_TRUE(held.settle(2, false)) << "missing and handed over: its checker decodes it";
    EXPECT_FALSE(held.settle(0, true));
    EXPECT_FALSE(held.handOver(0)) << "the verdict came first";
    EXPECT_FALSE(held.settle(1, false)) << "missing: the task that took it decodes it";
    EXPECT_EQ(held.claim(), 3u);
    EXPECT_TRUE(held.handOver(3));
    EXPECT_FALSE(held.settle(3, true)) << "held: nothing to decode";
    EXPECT_FALSE(held.unclaimed());
    EXPECT_EQ(held.claim(), 4u);
    const Verdict verdicts[] = {Verdict::Held, Verdict::Missing, Verdict::Missing, Verdict::Held,
                                Verdict::Missing};
    for (std::size_t i = 0; i < std::size(verdicts); ++i) {
        EXPECT_EQ(held.verdict(i), verdicts[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(WorkersAndFrames, Resume,
                         ::testing::Values(Setup{1, 64u << 10}, Setup{3, 64u << 10},
                                           Setup{3, (64u << 10) + 100}),
                         [](const ::testing::TestParamInfo<Setup>& run) {
                             return std::to_string(run.param.workers) + "Workers" +
                                    std::to_string(run.param.frameSize) + "ByteFrames";
                         });

}  // namespace
