// Extraction resumed from the file an interrupted one left: only the frames that do not match
// their checksums are extracted again, and the result is the bundle's content, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/frame_buffer_pool.h"
#include "engine/desktop/frame_resume.h"
#include "engine/desktop/unique_fd.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
namespace code = engine::recompress_result;

constexpr std::uint32_t kFrame = 64u << 10;
constexpr std::size_t kFrames = 6;
// The last frame is shorter than the others.
constexpr std::size_t kSize = (kFrames - 1) * kFrame + 1000;

// Run on pools of one worker and of three: with one, the decoding task checks most frames that
// the file may hold itself; with three, the checkers run ahead of it.
class Resume : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        content_test::writeFile(dir / "raw", content);
        packBundle(dir / "raw", dir / "bundle", {.workers = 1, .frameSize = kFrame});
    }

    // Extracts into `out`, which holds what an earlier extraction left; gives the bytes kept.
    double extract() {
        auto request =
            service.recompress(dir / "bundle", dir / "out", engine::Compression::Uncompressed, 0,
                               std::nullopt, engine::ThreadPriority::Low);
        content_test::pollUntil([&] { return request->isDone(); });
        EXPECT_EQ(request->result(), code::kSuccess);
        EXPECT_EQ(content_test::readFile(dir / "out"), content);
        return static_cast<double>(request->kept()) * kSize;
    }

    static double bytesOf(const std::vector<bool>& kept) {
        double bytes = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bytes += kept[i]
                         ? static_cast<double>(std::min<std::size_t>(kFrame, kSize - i * kFrame))
                         : 0;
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
        auto buffer = pool.acquire({kFrame + 1, {}, {}});
        std::vector<bool> kept;
        for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
            const std::span<std::uint8_t> bytes(buffer->bytes.get() + shift, kFrame);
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

    content_test::ScratchDir dir;
    const Bytes content = content_test::sampleContent(kSize, 5);
    BundleRecompressor service{GetParam()};
};

// A kill between two frames leaves the frames before it; the rerun extracts only the rest.
TEST_P(Resume, AfterAKillAtEachFrameBoundaryTheRerunIsByteExact) {
    for (std::size_t boundary = 0; boundary <= kFrames; ++boundary) {
        SCOPED_TRACE(boundary);
        const std::size_t end = std::min<std::size_t>(boundary * kFrame, kSize);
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
         [](Bytes& b) { std::fill_n(b.begin() + 2 * kFrame, kFrame, 0); },
         {true, true, false, true, true, true}},
        {"a byte garbled in two frames",
         [](Bytes& b) {
             b[7] ^= 0x40;
             b[4 * kFrame + 9] ^= 0x01;
         },
         {false, true, true, true, false, true}},
        {"a stale tail beyond the bundle's end",
         [](Bytes& b) { b.resize(b.size() + 100, 'x'); },
         {true, true, true, true, true, true}},
        {"cut in a frame",
         [](Bytes& b) { b.resize(3 * kFrame + 10); },
         {true, true, true, false, false, false}},
        {"another bundle's bytes",
         [](Bytes& b) { b = content_test::sampleContent(b.size(), 9); },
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

INSTANTIATE_TEST_SUITE_P(Workers, Resume, ::testing::Values(1, 3));

}  // namespace
