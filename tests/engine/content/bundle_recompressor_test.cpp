#include "engine/desktop/bundle_recompressor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_extractor.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_packer.h"
#include "engine/desktop/crc32.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
using content_test::ScratchDir;
namespace code = engine::recompress_result;
using engine::Compression;
using engine::ThreadPriority;

// A bundle of one stream by default, whose bytes the cases below edit; frameSize > 0 packs frames
// of the fixed-size format (content_table_test.cpp covers the checksummed one).
std::filesystem::path packed(const ScratchDir& dir, const std::string& name, const Bytes& content,
                             std::uint32_t frameSize = 0) {
    content_test::writeFile(dir / (name + ".raw"), content);
    packBundle(
        dir / (name + ".raw"), dir / name,
        {.level = 3, .workers = 1, .frameSize = frameSize, .framedVersion = kFramedFormatVersion});
    return dir / name;
}

int extract(BundleRecompressor& service, const std::filesystem::path& source,
            const std::filesystem::path& destination, std::uint32_t crc = 0) {
    auto request = service.recompress(source, destination, Compression::Uncompressed, crc,
                                      std::nullopt, ThreadPriority::Low);
    EXPECT_NE(request, nullptr);
    content_test::pollUntil([&] { return request->isDone(); });
    return request->result();
}

int extract(BundleRecompressor& service, BundleSource source,
            const std::filesystem::path& destination) {
    auto request =
        service.recompress(std::move(source), destination, 0, std::nullopt, ThreadPriority::Low);
    content_test::pollUntil([&] { return request->isDone(); });
    return request->result();
}

// The whole file as a descriptor's stretch, the phone's kind of source.
BundleSource wholeFile(const std::filesystem::path& path) {
    std::error_code error;
    BundleSource source = BundleSource::open(path, error);
    EXPECT_FALSE(error) << path;
    return source;
}

// Frames small enough that the tests' bundles have many.
constexpr std::uint32_t kTestFrameSize = 256u << 10;

// Buffers for two frames in all: bundles wait for each other's frames to be written, so a buffer
// that a failure or a writer failed to give back would stall the cases that follow.
class BundleRecompressorTest : public ::testing::Test {
protected:
    ScratchDir dir;
    BundleRecompressor service{2, 2 * kTestFrameSize};
};

TEST_F(BundleRecompressorTest, ExtractsByteIdenticalContent) {
    const std::size_t sizes[] = {
        0, 1, kTestFrameSize - 1, kTestFrameSize, (1u << 20) - 1, (3u << 20) + 17};
    for (std::uint32_t frameSize : {0u, kTestFrameSize}) {
        for (std::size_t size : sizes) {
            Bytes content = content_test::sampleContent(size, static_cast<std::uint32_t>(size));
            auto bundle = packed(dir, "bundle", content, frameSize);
            ASSERT_EQ(extract(service, bundle, dir / "out"), code::kSuccess) << size;
            EXPECT_EQ(content_test::readFile(dir / "out"), content) << size;
        }
        Bytes noise = content_test::randomContent(2u << 20);
        ASSERT_EQ(extract(service, packed(dir, "noise", noise, frameSize), dir / "out"),
                  code::kSuccess);
        EXPECT_EQ(content_test::readFile(dir / "out"), noise);
    }
}

TEST_F(BundleRecompressorTest, HasTheOutputOnDiskWhenItReportsSuccess) {
    // Below and well past the step at which writeback starts during the extraction.
    const std::size_t sizes[] = {(1u << 20) + 3, (20u << 20) + 5};
    for (std::size_t size : sizes) {
        Bytes content = content_test::sampleContent(size, static_cast<std::uint32_t>(size));
        ASSERT_EQ(extract(service, packed(dir, "b", content), dir / "out"), code::kSuccess);
        const auto waiting = content_test::pagesNotOnDisk(dir / "out");
        if (!waiting) {
            GTEST_SKIP() << "the page cache cannot tell what is on disk here";
        }
        EXPECT_EQ(*waiting, 0u) << size;
        EXPECT_EQ(content_test::readFile(dir / "out"), content) << size;
    }
}

TEST_F(BundleRecompressorTest, ReplacesAnOldDestinationFile) {
    Bytes content = content_test::sampleContent(1000);
    content_test::writeFile(dir / "out", Bytes(5000, 9));
    ASSERT_EQ(extract(service, packed(dir, "b", content), dir / "out"), code::kSuccess);
    EXPECT_EQ(content_test::readFile(dir / "out"), content);
}

// A header that declares another size than the caller expects is a damaged bundle: refused before
// anything is written, so an old destination stays as it was.
TEST_F(BundleRecompressorTest, RefusesAHeaderThatDeclaresAnotherSizeThanExpected) {
    const Bytes content = content_test::sampleContent(5000);
    const auto bundle = packed(dir, "b", content);
    const Bytes old(700, 9);
    const struct {
        std::int64_t expected;
        int result;
    } cases[] = {{5000, code::kSuccess},
                 {4999, code::kDecompressionFailed},
                 {5001, code::kDecompressionFailed},
                 {0, code::kDecompressionFailed},
                 {-5000, code::kDecompressionFailed}};
    for (bool fromDescriptor : {false, true}) {
        for (const auto& c : cases) {
            content_test::writeFile(dir / "out", old);
            auto request = fromDescriptor
                               ? service.recompress(wholeFile(bundle), dir / "out", 0, c.expected,
                                                    ThreadPriority::Low)
                               : service.recompress(bundle, dir / "out", Compression::Uncompressed,
                                                    0, c.expected, ThreadPriority::Low);
            content_test::pollUntil([&] { return request->isDone(); });
            EXPECT_EQ(request->result(), c.result) << c.expected << " " << fromDescriptor;
            EXPECT_EQ(content_test::readFile(dir / "out"),
                      c.result == code::kSuccess ? content : old)
                << c.expected << " " << fromDescriptor;
        }
    }
}

// Also for no content at all (whose CRC is 0, so every other expected CRC differs) and for a
// framed bundle whose last frame is short (its CRC counts its own size, not the frame size).
TEST_F(BundleRecompressorTest, ChecksAnExpectedCrcWhenGiven) {
    for (std::size_t size : {std::size_t{0}, std::size_t{4 * kTestFrameSize + 1000}}) {
        const Bytes content = content_test::sampleContent(size);
        const std::uint32_t crc = crc32(0, content);
        for (std::uint32_t frameSize : {0u, kTestFrameSize}) {
            auto bundle = packed(dir, "b", content, frameSize);
            EXPECT_EQ(extract(service, bundle, dir / "out", crc), code::kSuccess)
                << size << " " << frameSize;
            EXPECT_EQ(extract(service, bundle, dir / "out", crc ^ 0x12345678u),
                      code::kChecksumMismatch)
                << size << " " << frameSize;
        }
    }
}

// Each broken source, made for real from a good bundle, and the code it must give.
struct BrokenSource {
    std::string what;
    std::function<void(Bytes&)> damage;
    int expected;
};

void setHeaderSize(Bytes& bytes, std::uint64_t size) {
    for (int i = 0; i < 8; ++i) {
        bytes[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
}

TEST_F(BundleRecompressorTest, GivesTheCodeOfEachBrokenSource) {
    const Bytes content = content_test::sampleContent(2u << 20);
    const Bytes good = content_test::readFile(packed(dir, "good", content));
    const std::size_t dataStart = kBundleHeaderSize;
    const BrokenSource cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, code::kNotABundle},
        {"shorter than a header", [](Bytes& b) { b.resize(10); }, code::kNotABundle},
        {"wrong frame magic", [](Bytes& b) { b[0] ^= 0xFF; }, code::kNotABundle},
        {"wrong bundle magic", [](Bytes& b) { b[8] = 'X'; }, code::kNotABundle},
        {"plain zstd stream", [&](Bytes& b) { b.erase(b.begin(), b.begin() + 24); },
         code::kNotABundle},
        {"frames without checksum", [&](Bytes& b) { b[dataStart + 4] &= 0xFBu; },
         code::kNotABundle},
        {"newer format version", [](Bytes& b) { b[12] = 5; }, code::kIncompatible},
        {"header only", [&](Bytes& b) { b.resize(dataStart); }, code::kDecompressionFailed},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 100); }, code::kDecompressionFailed},
        {"truncated by one byte", [](Bytes& b) { b.pop_back(); }, code::kDecompressionFailed},
        {"garbage after the header", [&](Bytes& b) { b[dataStart] ^= 0xFF; },
         code::kDecompressionFailed},
        {"header claims more", [&](Bytes& b) { setHeaderSize(b, content.size() + 1); },
         code::kDecompressionFailed},
        {"header claims less", [&](Bytes& b) { setHeaderSize(b, content.size() - 1); },
         code::kDecompressionFailed},
        {"flipped checksum byte", [](Bytes& b) { b.back() ^= 0x01; }, code::kChecksumMismatch},
    };
    for (const BrokenSource& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        content_test::writeFile(dir / "broken", bytes);
        EXPECT_EQ(extract(service, dir / "broken", dir / "out"), c.expected) << c.what;
    }
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A framed bundle of four frames, each damage made to its table or its frames, and the code.
TEST_F(BundleRecompressorTest, GivesTheCodeOfEachBrokenFramedBundle) {
    const Bytes content = content_test::sampleContent(4 * kTestFrameSize);
    const Bytes good = content_test::readFile(packed(dir, "good", content, kTestFrameSize));
    // The table follows the first header bytes: frame size, frame count, then per frame its
    // offset (8 bytes), compressed size and size (4 bytes each).
    constexpr std::size_t table = kBundleHeaderSize;
    auto entry = [](std::size_t frame) { return table + 8 + 16 * frame; };
    auto field = [](const Bytes& b, std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value = value << 8 | b[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    auto frameStart = [&](const Bytes& b, std::size_t frame) {
        return static_cast<std::size_t>(field(b, entry(frame), 8));
    };
    // The last frame's listed range changed by `delta` bytes at its end, the file with it, and
    // `added` put at the file's end.
    auto resizeLastFrame = [&](Bytes& b, std::ptrdiff_t delta, const Bytes& added = {}) {
        const std::size_t at = entry(3) + 8;
        putLe32(b, at,
                static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(field(b, at, 4)) + delta));
        b.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b.size()) + delta));
        std::copy(added.begin(), added.end(), b.end() - static_cast<std::ptrdiff_t>(added.size()));
    };
    const Bytes emptySkippable{0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0};
    const Bytes packedEmpty = content_test::readFile(packed(dir, "empty", {}));
    const Bytes emptyFrame(packedEmpty.begin() + kBundleHeaderSize, packedEmpty.end());
    const BrokenSource cases[] = {
        {"a payload of no whole entries", [](Bytes& b) { b[4] ^= 0x01; }, code::kNotABundle},
        {"another frame size", [](Bytes& b) { putLe32(b, table, kTestFrameSize * 2); },
         code::kDecompressionFailed},
        {"a frame size above the limit", [](Bytes& b) { putLe32(b, table, 64u << 20); },
         code::kDecompressionFailed},
        {"another frame count", [](Bytes& b) { putLe32(b, table + 4, 3); },
         code::kDecompressionFailed},
        {"an offset moved", [&](Bytes& b) { b[entry(2)] ^= 0x01; }, code::kDecompressionFailed},
        {"a compressed size changed", [&](Bytes& b) { b[entry(1) + 8] ^= 0x01; },
         code::kDecompressionFailed},
        {"a frame's size changed", [&](Bytes& b) { b[entry(3) + 12] ^= 0x01; },
         code::kDecompressionFailed},
        {"two entries of equal size swapped",
         [&](Bytes& b) {
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(entry(1)),
                              b.begin() + static_cast<std::ptrdiff_t>(entry(2)),
                              b.begin() + static_cast<std::ptrdiff_t>(entry(2)));
         },
         code::kDecompressionFailed},
        {"a frame's range without its checksum", [&](Bytes& b) { resizeLastFrame(b, -4); },
         code::kDecompressionFailed},
        {"bytes after a frame in its range",
         [&](Bytes& b) {
             resizeLastFrame(b, 3, {1, 2, 3});
         },
         code::kDecompressionFailed},
        {"a skippable frame after a frame in its range",
         [&](Bytes& b) { resizeLastFrame(b, 8, emptySkippable); }, code::kDecompressionFailed},
        {"an empty frame after a frame in its range",
         [&](Bytes& b) {
             resizeLastFrame(b, static_cast<std::ptrdiff_t>(emptyFrame.size()), emptyFrame);
         },
         code::kDecompressionFailed},
        {"header claims more", [&](Bytes& b) { setHeaderSize(b, content.size() + 1); },
         code::kDecompressionFailed},
        {"a byte after the last frame", [](Bytes& b) { b.push_back(0); },
         code::kDecompressionFailed},
        {"truncated", [](Bytes& b) { b.pop_back(); }, code::kDecompressionFailed},
        {"a frame without checksum", [&](Bytes& b) { b[frameStart(b, 2) + 4] &= 0xFBu; },
         code::kNotABundle},
        {"a frame that is not zstd", [&](Bytes& b) { b[frameStart(b, 1)] ^= 0xFF; },
         code::kDecompressionFailed},
        {"a flipped checksum byte of a middle frame",
         [&](Bytes& b) { b[frameStart(b, 2) - 1] ^= 0x01; }, code::kChecksumMismatch},
    };
    for (const BrokenSource& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        content_test::writeFile(dir / "broken", bytes);
        EXPECT_EQ(extract(service, dir / "broken", dir / "out"), c.expected) << c.what;
    }
}

// However an extraction ends, every buffer is back in the pool by the time the result is known,
// also those of frames decoded past one that failed.
TEST(BundleRecompressor, GivesEveryFrameBufferBackHoweverTheExtractionEnds) {
    ScratchDir dir;
    const Bytes content = content_test::sampleContent(32 * kTestFrameSize);
    const auto good = packed(dir, "good", content, kTestFrameSize);
    const auto stream = packed(dir, "stream", content);
    for (const auto& source : {good, stream}) {
        Bytes damaged = content_test::readFile(source);
        damaged[damaged.size() / 2] ^= 0x10;
        content_test::writeFile(dir / ("damaged-" + source.filename().string()), damaged);
    }
    const struct {
        std::string what;
        std::filesystem::path source;
        rlim_t sizeLimit;
        bool succeeds;
    } cases[] = {
        {"a good bundle", good, RLIM_INFINITY, true},
        {"a damaged frame in the middle", dir / "damaged-good", RLIM_INFINITY, false},
        {"a full disk", good, 3 * kTestFrameSize, false},
        {"a good stream", stream, RLIM_INFINITY, true},
        {"a damaged stream", dir / "damaged-stream", RLIM_INFINITY, false},
        {"a stream onto a full disk", stream, 3 * kTestFrameSize, false},
    };
    // Declared first, so that it outlives the workers that hand it outputs.
    OutputSync syncs(ThreadPriority::Normal);
    WorkerPool pool(4, ThreadPriority::Normal);
    FrameBufferPool buffers(8 * kTestFrameSize);
    const std::atomic<bool> stopping{false};
    for (const auto& c : cases) {
        for (int run = 0; run < 3; ++run) {
            content_test::FileSizeLimit limit(c.sizeLimit);
            auto request = std::make_shared<engine::RecompressRequest>();
            extractBundle({c.source, dir / "out", 0, std::nullopt}, pool, buffers, syncs, request,
                          stopping);
            content_test::pollUntil([&] { return request->isDone(); });
            EXPECT_EQ(request->result() == code::kSuccess, c.succeeds) << c.what;
            EXPECT_EQ(buffers.inUse(), 0u) << c.what;
        }
    }
}

// A bundle of one stream takes its chunks and decoder from the shared budget before it decodes:
// while the budget is held elsewhere it waits holding nothing, two side by side take turns
// within the budget, and dropping the waiters ends a wait as cancelled.
TEST(BundleRecompressor, StreamsTakeTheirMemoryFromTheSharedBudget) {
    ScratchDir dir;
    const Bytes content = content_test::sampleContent(std::size_t{2} << 20);
    const auto stream = packed(dir, "stream", content);
    // Room for one stream's chunks and decoder of a window up to its size, not for two.
    constexpr std::size_t kBudget = std::size_t{6} << 20;
    OutputSync syncs(ThreadPriority::Normal);
    WorkerPool pool(2, ThreadPriority::Normal);
    FrameBufferPool buffers(kBudget);
    const std::atomic<bool> stopping{false};
    const auto start = [&](const std::string& output) {
        auto request = std::make_shared<engine::RecompressRequest>();
        extractBundle({stream, dir / output, 0, std::nullopt}, pool, buffers, syncs, request,
                      stopping);
        return request;
    };
    std::optional<FrameBufferPool::Buffer> elsewhere = buffers.acquire({kBudget, {}, {}});
    ASSERT_TRUE(elsewhere);

    auto cancelled = start("cancelled");
    EXPECT_FALSE(cancelled->isDone());
    buffers.cancelWaiters();
    ASSERT_TRUE(cancelled->isDone());
    EXPECT_EQ(cancelled->result(), code::kCancelled);

    const std::array<std::string, 2> outputs{"first", "second"};
    std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
    for (const std::string& output : outputs) {
        requests.push_back(start(output));
        EXPECT_FALSE(requests.back()->isDone()) << output;
    }
    EXPECT_EQ(buffers.inUse(), kBudget);
    buffers.release(std::move(*elsewhere));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        content_test::pollUntil([&] { return requests[i]->isDone(); });
        EXPECT_EQ(requests[i]->result(), code::kSuccess) << outputs[i];
        EXPECT_EQ(content_test::readFile(dir / outputs[i]), content) << outputs[i];
    }
    EXPECT_EQ(buffers.inUse(), 0u);
    EXPECT_LE(buffers.peakInUse(), kBudget);
}

std::int64_t peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A small file whose header claims a frame table of a gigabyte is refused without taking it.
TEST_F(BundleRecompressorTest, RefusesAFrameTableLargerThanTheFile) {
    Bytes bytes = content_test::readFile(
        packed(dir, "good", content_test::sampleContent(4 * kTestFrameSize), kTestFrameSize));
    putLe32(bytes, 4, kBundleHeaderPayloadSize + 8 + 16 * (std::uint32_t{64} << 20));
    content_test::writeFile(dir / "broken", bytes);
    const std::int64_t before = peakResidentKiB();
    EXPECT_EQ(extract(service, dir / "broken", dir / "out"), code::kDecompressionFailed);
    EXPECT_LT(peakResidentKiB() - before, 256 << 10) << "KiB taken for a table the file lacks";
}

// A header that claims 2^64 - 1 bytes needs more frames than a table can count: rounding the
// count up must not wrap to a table of no frames that extracts to an empty file.
TEST_F(BundleRecompressorTest, RefusesATableOfNoFramesForTheLargestDeclaredSize) {
    const auto header = encodeFramedHeader(~std::uint64_t{0}, {kTestFrameSize, {}});
    content_test::writeFile(dir / "huge", Bytes(header.begin(), header.end()));
    EXPECT_EQ(extract(service, dir / "huge", dir / "out"), code::kDecompressionFailed);
    EXPECT_EQ(extract(service, wholeFile(dir / "huge"), dir / "out"), code::kDecompressionFailed);
}

// A stretch whose file ends before its frame table does: the last frame's read comes up short.
TEST_F(BundleRecompressorTest, GivesDecompressionFailedForASourceShorterThanItsTable) {
    const Bytes good = content_test::readFile(
        packed(dir, "good", content_test::sampleContent(4 * kTestFrameSize), kTestFrameSize));
    content_test::writeFile(dir / "cut", Bytes(good.begin(), good.end() - 100));
    std::error_code error;
    const auto fd = std::make_shared<const UniqueFd>(openForReading(dir / "cut", error));
    ASSERT_FALSE(error);
    auto request = service.recompress(BundleSource(fd, 0, good.size()), dir / "out", 0,
                                      std::nullopt, ThreadPriority::Low);
    content_test::pollUntilOrEndRun([&] { return request->isDone(); });
    EXPECT_EQ(request->result(), code::kDecompressionFailed);
}

// A header that promises less than the frames hold: the extraction stops at the promise instead
// of writing everything and failing afterwards.
TEST_F(BundleRecompressorTest, WritesNoMoreThanTheHeaderPromised) {
    Bytes bytes = content_test::readFile(packed(dir, "b", content_test::sampleContent(8u << 20)));
    setHeaderSize(bytes, 1);
    content_test::writeFile(dir / "short", bytes);
    EXPECT_EQ(extract(service, dir / "short", dir / "out"), code::kDecompressionFailed);
    EXPECT_LE(std::filesystem::file_size(dir / "out"), 1u);
}

// Bundles of several frames, put together from packed frames: every zstd frame must carry its
// checksum, wherever it stands, also when its header straddles two of the extractor's 1 MiB reads.
TEST_F(BundleRecompressorTest, ChecksTheChecksumFlagOfEveryFrame) {
    const Bytes first = content_test::sampleContent(5000, 1);
    const Bytes second = content_test::sampleContent(7000, 2);
    auto frameOf = [&](const std::string& name, const Bytes& content) {
        Bytes bytes = content_test::readFile(packed(dir, name, content));
        return Bytes(bytes.begin() + kBundleHeaderSize, bytes.end());
    };
    const Bytes checked = frameOf("first", first);
    const Bytes checkedSecond = frameOf("second", second);
    // A frame whose window is far larger than the first's: the decoder grows at its start.
    const Bytes large = content_test::sampleContent(std::size_t{3} << 20, 3);
    const Bytes checkedLarge = frameOf("large", large);
    Bytes firstThenLarge = first;
    firstThenLarge.insert(firstThenLarge.end(), large.begin(), large.end());
    // The same frame without its checksum: the flag cleared and the last four bytes dropped.
    Bytes unchecked(checkedSecond.begin(), checkedSecond.end() - 4);
    unchecked[4] &= 0xFBu;
    auto skippable = [](std::size_t payload) {
        Bytes frame{0x50, 0x2A, 0x4D, 0x18};
        for (int i = 0; i < 4; ++i) {
            frame.push_back(static_cast<std::uint8_t>(payload >> (8 * i)));
        }
        frame.resize(8 + payload, 0xAB);
        return frame;
    };
    // The second frame's first two bytes end the first read of the frames, which begins after
    // the header.
    const Bytes padding = skippable((1u << 20) - 2 - 8);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    struct Case {
        std::string what;
        std::vector<Bytes> frames;
        const Bytes& content;
        int expected;
    };
    const Case cases[] = {
        {"two frames with checksums", {checked, checkedSecond}, both, code::kSuccess},
        {"a second frame without checksum", {checked, unchecked}, both, code::kNotABundle},
        {"a frame of a larger window after a frame",
         {checked, checkedLarge},
         firstThenLarge,
         code::kSuccess},
        {"a skippable frame, then frames",
         {skippable(3), checked, checkedSecond},
         both,
         code::kSuccess},
        {"a skippable frame, then one without checksum",
         {skippable(3), unchecked},
         second,
         code::kNotABundle},
        {"a frame header across two reads", {padding, checkedSecond}, second, code::kSuccess},
        {"a frame without checksum across two reads",
         {padding, unchecked},
         second,
         code::kNotABundle},
    };
    for (const Case& c : cases) {
        const auto header = encodeBundleHeader({kBundleFormatVersion, c.content.size()});
        Bytes bytes(header.begin(), header.end());
        for (const Bytes& frame : c.frames) {
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        content_test::writeFile(dir / "frames", bytes);
        EXPECT_EQ(extract(service, dir / "frames", dir / "out"), c.expected) << c.what;
        if (c.expected == code::kSuccess) {
            EXPECT_EQ(content_test::readFile(dir / "out"), c.content) << c.what;
        }
    }
}

// A stream that begins with a skippable frame decodes in a fresh service, whose pool has no
// larger buffer left by an earlier extraction: skipping takes a streaming decoder's buffers too.
TEST_F(BundleRecompressorTest, AStreamBeginningWithASkippableFrameDecodes) {
    const Bytes hello{'h', 'e', 'l', 'l', 'o', ' ', 'b', 'u', 'n', 'd', 'l', 'e', '\n'};
    const auto header = encodeBundleHeader({kBundleFormatVersion, hello.size()});
    Bytes bytes(header.begin(), header.end());
    // A skippable frame of three bytes, then a frame of one segment (one raw block and the
    // checksum), as other encoders write small frames.
    bytes.insert(bytes.end(), {0x50, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'a', 'b', 'c'});
    bytes.insert(bytes.end(), {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x0D, 0x69, 0x00, 0x00});
    bytes.insert(bytes.end(), hello.begin(), hello.end());
    bytes.insert(bytes.end(), {0xC0, 0xA6, 0xD9, 0x02});
    content_test::writeFile(dir / "skippable-first", bytes);
    ASSERT_EQ(extract(service, dir / "skippable-first", dir / "out"), code::kSuccess);
    EXPECT_EQ(content_test::readFile(dir / "out"), hello);
}

// A byte flipped anywhere in the compressed data is never taken for a good bundle.
TEST_F(BundleRecompressorTest, NeverSucceedsOnAFlippedDataByte) {
    const Bytes good =
        content_test::readFile(packed(dir, "good", content_test::sampleContent(1u << 20)));
    const std::size_t dataStart = kBundleHeaderSize + 16;
    for (std::size_t step = 1; step <= 8; ++step) {
        Bytes bytes = good;
        bytes[dataStart + (bytes.size() - dataStart - 8) * step / 9] ^= 0x10;
        content_test::writeFile(dir / "broken", bytes);
        int result = extract(service, dir / "broken", dir / "out");
        EXPECT_TRUE(result == code::kDecompressionFailed || result == code::kChecksumMismatch)
            << "step " << step << " gave " << result;
    }
}

// Two bundles stored back to back inside a larger file with other bytes around them, as an APK
// holds its uncompressed assets: each is read from its own stretch and from nothing beyond it.
TEST_F(BundleRecompressorTest, ExtractsBundlesFromStretchesOfOneFile) {
    const Bytes first = content_test::sampleContent(300000, 1);
    const Bytes second = content_test::sampleContent(5000, 2);
    const Bytes firstPacked = content_test::readFile(packed(dir, "first", first));
    const Bytes secondPacked = content_test::readFile(packed(dir, "second", second));
    Bytes archive(100, 0xEE);
    const std::uint64_t firstAt = archive.size();
    archive.insert(archive.end(), firstPacked.begin(), firstPacked.end());
    const std::uint64_t secondAt = archive.size();
    archive.insert(archive.end(), secondPacked.begin(), secondPacked.end());
    archive.insert(archive.end(), 70, 0xEE);
    content_test::writeFile(dir / "archive", archive);
    std::error_code error;
    const auto fd = std::make_shared<const UniqueFd>(openForReading(dir / "archive", error));
    ASSERT_FALSE(error);
    struct Case {
        std::string what;
        std::uint64_t offset;
        std::uint64_t length;
        const Bytes* content;
        int expected;
    };
    const Case cases[] = {
        {"the first", firstAt, firstPacked.size(), &first, code::kSuccess},
        {"the second", secondAt, secondPacked.size(), &second, code::kSuccess},
        {"the first cut short", firstAt, firstPacked.size() - 1, nullptr,
         code::kDecompressionFailed},
        {"the first with the start of the second", firstAt, firstPacked.size() + 30, nullptr,
         code::kDecompressionFailed},
        {"a stretch that misses the header", firstAt + 1, firstPacked.size() - 1, nullptr,
         code::kNotABundle},
        {"a stretch past the file's end", secondAt, secondPacked.size() + 1000, nullptr,
         code::kDecompressionFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract(service, BundleSource(fd, c.offset, c.length), dir / "out"), c.expected)
            << c.what;
        if (c.content != nullptr) {
            EXPECT_EQ(content_test::readFile(dir / "out"), *c.content) << c.what;
        }
    }
}

TEST_F(BundleRecompressorTest, GivesReadFailedForASourceItCannotRead) {
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(extract(service, dir / "missing", dir / "out"), code::kReadFailed);
    EXPECT_EQ(extract(service, dir / "folder", dir / "out"), code::kReadFailed);
    if (::geteuid() != 0) {  // root reads whatever the mode says
        auto bundle = packed(dir, "b", content_test::sampleContent(100));
        std::filesystem::permissions(bundle, std::filesystem::perms::none);
        EXPECT_EQ(extract(service, bundle, dir / "out"), code::kReadFailed);
    }
}

// A bundle of one stream, and one of frames that go straight to the disk.
TEST_F(BundleRecompressorTest, GivesWriteFailedWhenTheDestinationCannotBeWritten) {
    for (const std::uint32_t frameSize : {0u, 1u << 20}) {
        SCOPED_TRACE(frameSize);
        const std::string name = "b" + std::to_string(frameSize);
        auto bundle = packed(dir, name, content_test::sampleContent(4u << 20), frameSize);
        EXPECT_EQ(extract(service, bundle, dir / "no-such-dir" / "out"), code::kWriteFailed);
        const auto out = dir / (name + ".out");
        {
            content_test::FileSizeLimit diskFull(64 * 1024);
            EXPECT_EQ(extract(service, bundle, out), code::kWriteFailed);
        }
        // The partial output is there, but it was never reported as a success.
        EXPECT_LE(std::filesystem::file_size(out), 64u * 1024u);
    }
}

TEST_F(BundleRecompressorTest, LeavesWhatIsNotAFileAtTheDestinationAlone) {
    auto bundle = packed(dir, "b", content_test::sampleContent(1000));
    std::filesystem::create_directories(dir / "out" / "inner");
    EXPECT_EQ(extract(service, bundle, dir / "out"), code::kDestinationNotDeletable);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "inner"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(extract(service, bundle, dir / "fifo"), code::kDestinationNotDeletable);
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

TEST_F(BundleRecompressorTest, ReplacesASymbolicLinkNotItsTarget) {
    Bytes content = content_test::sampleContent(1000);
    content_test::writeFile(dir / "target", Bytes{1, 2, 3});
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(extract(service, packed(dir, "b", content), dir / "link"), code::kSuccess);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(content_test::readFile(dir / "link"), content);
    EXPECT_EQ(content_test::readFile(dir / "target"), (Bytes{1, 2, 3}));
}

TEST_F(BundleRecompressorTest, KeepsTheOldDestinationWhenTheSourceIsNoBundle) {
    content_test::writeFile(dir / "plain", Bytes(100, 1));
    content_test::writeFile(dir / "out", Bytes{4, 5, 6});
    EXPECT_EQ(extract(service, dir / "plain", dir / "out"), code::kNotABundle);
    EXPECT_EQ(content_test::readFile(dir / "out"), (Bytes{4, 5, 6}));
}

TEST_F(BundleRecompressorTest, ProgressRisesAndReachesOneOnlyAtTheEnd) {
    for (std::uint32_t frameSize : {0u, kTestFrameSize}) {
        auto bundle = packed(dir, "b", content_test::sampleContent(24u << 20), frameSize);
        auto request = service.recompress(bundle, dir / "out", Compression::Uncompressed, 0,
                                          std::nullopt, ThreadPriority::Low);
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(content_test::watchProgressToTheEnd(*request));
        EXPECT_EQ(request->result(), code::kSuccess);
        EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    }
}

// With one worker, two framed bundles take turns frame by frame: the second has made progress
// by the time the first is done.
TEST(BundleRecompressor, FramedBundlesTakeTurnsOnTheWorkers) {
    ScratchDir dir;
    const Bytes content = content_test::sampleContent(32 * kTestFrameSize);
    auto first = packed(dir, "first", content, kTestFrameSize);
    auto second = packed(dir, "second", content, kTestFrameSize);
    BundleRecompressor service(1);
    auto one = service.recompress(first, dir / "one", Compression::Uncompressed, 0, std::nullopt,
                                  ThreadPriority::Normal);
    auto two = service.recompress(second, dir / "two", Compression::Uncompressed, 0, std::nullopt,
                                  ThreadPriority::Normal);
    while (!one->isDone()) {
    }
    EXPECT_GT(two->progress(), 0.0f);
    content_test::pollUntil([&] { return two->isDone(); });
    EXPECT_EQ(one->result(), code::kSuccess);
    EXPECT_EQ(two->result(), code::kSuccess);
    EXPECT_EQ(content_test::readFile(dir / "two"), content);
}

TEST_F(BundleRecompressorTest, KeepsProgressBelowOneOnFailure) {
    Bytes bytes = content_test::readFile(packed(dir, "b", content_test::sampleContent(3u << 20)));
    bytes.resize(bytes.size() - 10);
    content_test::writeFile(dir / "broken", bytes);
    auto request = service.recompress(dir / "broken", dir / "out", Compression::Uncompressed, 0,
                                      std::nullopt, ThreadPriority::Low);
    content_test::pollUntil([&] { return request->isDone(); });
    EXPECT_EQ(request->result(), code::kDecompressionFailed);
    EXPECT_LT(request->progress(), 1.0f);
}

// Bundles of one stream and framed ones on every priority at once, the framed ones sharing the
// fixture's two frames of buffers.
TEST_F(BundleRecompressorTest, RunsManyExtractionsSideBySide) {
    std::vector<Bytes> contents;
    std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
    for (std::uint32_t i = 0; i < 12; ++i) {
        contents.push_back(content_test::sampleContent((1u << 20) + i, i + 100));
        auto bundle =
            packed(dir, "b" + std::to_string(i), contents.back(), i % 3 == 0 ? 0 : kTestFrameSize);
        auto priority = static_cast<ThreadPriority>(i % 4);
        requests.push_back(service.recompress(bundle, dir / ("out" + std::to_string(i)),
                                              Compression::Uncompressed, 0, std::nullopt,
                                              priority));
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        content_test::pollUntil([&] { return requests[i]->isDone(); });
        ASSERT_EQ(requests[i]->result(), code::kSuccess) << i;
        EXPECT_EQ(content_test::readFile(dir / ("out" + std::to_string(i))), contents[i]) << i;
    }
}

// A package of thousands of small bundles asks for them all at once: were each opened as its turn
// came, before the frames of those opened earlier were written, their files would pass the
// process's descriptor limit, as common as 1024 on desktops and older phones.
TEST(BundleRecompressor, ExtractsMoreBundlesAtOnceThanTheDescriptorLimitHoldsOpen) {
    ScratchDir dir;
    constexpr int kBundles = 200;
    std::vector<Bytes> contents;
    for (int i = 0; i < kBundles; ++i) {
        contents.push_back(content_test::sampleContent(4096, static_cast<std::uint32_t>(i)));
        packed(dir, "b" + std::to_string(i), contents.back(), kTestFrameSize);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    std::vector<int> results;
    {
        BundleRecompressor service(2, 2 * kTestFrameSize);
        std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
        for (int i = 0; i < kBundles; ++i) {
            requests.push_back(service.recompress(
                dir / ("b" + std::to_string(i)), dir / ("out" + std::to_string(i)),
                Compression::Uncompressed, 0, std::nullopt, ThreadPriority::Low));
        }
        for (const auto& request : requests) {
            content_test::pollUntil([&] { return request->isDone(); });
            results.push_back(request->result());
        }
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (std::size_t i = 0; i < results.size(); ++i) {
        ASSERT_EQ(results[i], code::kSuccess) << i;
        EXPECT_EQ(content_test::readFile(dir / ("out" + std::to_string(i))), contents[i]) << i;
    }
}

// Also the tasks that wait in line for a buffer, on pools that another pool's worker may still
// hand a buffer to while the service goes down.
TEST(BundleRecompressor, EndsEveryRequestWhenDestroyed) {
    for (std::uint32_t frameSize : {0u, kTestFrameSize}) {
        ScratchDir dir;
        auto bundle = packed(dir, "b", content_test::sampleContent(8u << 20), frameSize);
        std::vector<std::shared_ptr<engine::RecompressRequest>> requests;
        {
            BundleRecompressor service(2, kTestFrameSize);
            for (int i = 0; i < 8; ++i) {
                requests.push_back(service.recompress(bundle, dir / ("out" + std::to_string(i)),
                                                      Compression::Uncompressed, 0, std::nullopt,
                                                      static_cast<ThreadPriority>(i % 4)));
            }
        }
        const Bytes content = content_test::readFile(dir / "b.raw");
        for (std::size_t i = 0; i < requests.size(); ++i) {
            ASSERT_TRUE(requests[i]->isDone());
            int result = requests[i]->result();
            ASSERT_TRUE(result == code::kSuccess || result == code::kCancelled) << result;
            if (result == code::kSuccess) {
                EXPECT_EQ(content_test::readFile(dir / ("out" + std::to_string(i))), content);
            }
        }
    }
}

}  // namespace
