// Bundles whose table knows each frame's place and checksum: what the packer writes by default.
#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <functional>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_recompressor.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
namespace code = engine::recompress_result;

// Packs generated content into bundles and reads the frame table back byte by byte, so the written
// layout is checked without relying on the decoder. Extraction then runs as a background request
// whose result code and output file are compared with what is expected. The fixture's pack and
// extract pass data through fixed file names in one scratch directory, so a later call replaces
// what an earlier one left. The damage cases edit a packed bundle in memory, and most then call
// reseal, which recomputes the table's identity, before extracting it.
constexpr std::uint32_t kFrame = 128u << 10;

// Reads from the highest byte down, shifting the earlier ones up. With bytes 00 00 02 00 the value
// goes 0, 2, 0x200, 0x20000, which is kFrame. The index is unchecked, so the caller must keep at +
// bytes within b, and bytes at most 8.
std::uint64_t le(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return value;
}

void putLe(Bytes& b, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The layout as the format states it, read here without the decoder: the count and the identity
// after the fixed header, then 32 bytes per frame.
constexpr std::size_t kTable = kBundleHeaderSize;
// An entry holds the compressed offset at +0 (8 bytes), compressed size at +8 (4), content size at
// +12 (4), output offset at +16 (8) and checksum at +24 (8). Entry 2 starts at kTable + 80.
constexpr std::size_t entry(std::size_t frame) {
    return kTable + 16 + 32 * frame;
}

class ContentTable : public ::testing::Test {
protected:
    // Leaves the bundle on disk as well as returning it; the zstd comparison reads that file.
    Bytes pack(const Bytes& content, std::uint32_t frameSize = kFrame) {
        content_test::writeFile(dir / "raw", content);
        packBundle(dir / "raw", dir / "bundle", {.level = 3, .workers = 2, .frameSize = frameSize});
        return content_test::readFile(dir / "bundle");
    }
    // Leaves the extracted content in "out" for the caller to compare. The result is read only
    // once the request is done.
    int extract(const Bytes& bundle) {
        content_test::writeFile(dir / "in", bundle);
        auto request =
            service.recompress(dir / "in", dir / "out", engine::Compression::Uncompressed, 0,
                               std::nullopt, engine::ThreadPriority::Low);
        content_test::pollUntil([&] { return request->isDone(); });
        return request->result();
    }
    // After an edit of the table, its identity made right again, so that only the edit is judged.
    static void reseal(Bytes& b) {
        // A failed ASSERT returns from reseal alone, so the calling test still goes on to extract.
        BundleHeader header;
        ASSERT_EQ(decodeBundleHeader(b, header), HeaderStatus::Valid);
        // The count comes from the table as edited, so a lowered count gives an identity over
        // fewer entries. It must not exceed the entries present, or the reads run past the buffer.
        std::vector<FrameEntry> frames(le(b, kTable, 4));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].outputOffset = le(b, entry(i) + 16, 8);
            frames[i].size = static_cast<std::uint32_t>(le(b, entry(i) + 12, 4));
            frames[i].checksum = le(b, entry(i) + 24, 8);
        }
        putLe(b, kTable + 8, contentIdentity(header.uncompressedSize, frames), 8);
    }

    content_test::ScratchDir dir;
    // Declared after dir, so it is destroyed first, while the directory still exists.
    BundleRecompressor service{3};
};

TEST_F(ContentTable, ListsEachFramesPlaceSizeAndChecksum) {
    // Three full frames and one of 17 bytes, so the table needs four entries and the last is
    // short.
    const Bytes content = content_test::sampleContent(3 * kFrame + 17);
    const Bytes bundle = pack(content);
    EXPECT_EQ(le(bundle, 12, 4), kContentFormatVersion);
    ASSERT_EQ(le(bundle, kTable, 4), 4u);
    // Bytes 4 to 7 hold the payload length, counted from byte 8, so the first compressed frame
    // starts at length + 8.
    std::uint64_t compressedAt = le(bundle, 4, 4) + 8;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t start = i * kFrame;
        const std::size_t size = std::min<std::size_t>(kFrame, content.size() - start);
        EXPECT_EQ(le(bundle, entry(i), 8), compressedAt) << i;
        EXPECT_EQ(le(bundle, entry(i) + 12, 4), size) << i;
        EXPECT_EQ(le(bundle, entry(i) + 16, 8), start) << i;
        EXPECT_EQ(le(bundle, entry(i) + 24, 8), XXH3_64bits(content.data() + start, size)) << i;
        // Each frame must begin where the one before ends; after the loop the sum must be the
        // file's size, with no gap or trailing byte.
        compressedAt += le(bundle, entry(i) + 8, 4);
    }
    EXPECT_EQ(compressedAt, bundle.size());
}

TEST_F(ContentTable, IdentityFollowsTheContentNotItsCompression) {
    const Bytes content = content_test::sampleContent(2 * kFrame);
    const Bytes fast = pack(content);
    content_test::writeFile(dir / "raw", content);
    // Level and worker count differ from pack, but the frame size must match, as the identity also
    // covers each frame's offset and size.
    packBundle(dir / "raw", dir / "strong", {.level = 12, .workers = 1, .frameSize = kFrame});
    const Bytes strong = content_test::readFile(dir / "strong");
    EXPECT_EQ(le(fast, kTable + 8, 8), le(strong, kTable + 8, 8));
    // Same size with another seed, so only the checksums can make the identity differ.
    EXPECT_NE(le(pack(content_test::sampleContent(2 * kFrame, 9)), kTable + 8, 8),
              le(fast, kTable + 8, 8));
}

TEST_F(ContentTable, ExtractsByteIdenticalContentThatZstdUnpacksToo) {
    // Empty, a single byte, one below and exactly a full frame, then five full frames and a sixth
    // of 3 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{kFrame} - 1,
                             std::size_t{kFrame}, std::size_t{5} * kFrame + 3}) {
        const Bytes content = content_test::sampleContent(size, static_cast<std::uint32_t>(size));
        ASSERT_EQ(extract(pack(content)), code::kSuccess) << size;
        EXPECT_EQ(content_test::readFile(dir / "out"), content) << size;
        if (content_test::haveZstdTool()) {
            // -f lets each round overwrite the file unpacked in the round before.
            const std::string command = "zstd -d -q -f -o '" + (dir / "unpacked").string() + "' '" +
                                        (dir / "bundle").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << size;
            EXPECT_EQ(content_test::readFile(dir / "unpacked"), content) << size;
        }
    }
}

TEST_F(ContentTable, GivesTheCodeOfEachBrokenTable) {
    const Bytes good = pack(content_test::sampleContent(4 * kFrame));
    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
        int expected;
    };
    const Case cases[] = {
        {"a payload of no whole entries", [](Bytes& b) { b[4] ^= 0x01; }, code::kNotABundle},
        {"the identity changed", [](Bytes& b) { b[kTable + 8] ^= 0x01; },
         code::kDecompressionFailed},
        {"a frame's checksum changed without the identity",
         [](Bytes& b) { b[entry(2) + 24] ^= 0x01; }, code::kDecompressionFailed},
        {"another frame count",
         [](Bytes& b) {
             // The payload still has room for four entries, so its length and the count disagree.
             putLe(b, kTable, 3, 4);
             reseal(b);
         },
         code::kDecompressionFailed},
        {"an output offset moved",
         [](Bytes& b) {
             // Frame 1 now claims to start at 131073 instead of 131072, where frame 0 ends.
             b[entry(1) + 16] ^= 0x01;
             reseal(b);
         },
         code::kDecompressionFailed},
        {"a frame of no bytes",
         [](Bytes& b) {
             putLe(b, entry(3) + 12, 0, 4);
             reseal(b);
         },
         code::kDecompressionFailed},
        {"a frame above the size limit",
         [](Bytes& b) {
             putLe(b, entry(0) + 12, kMaxFrameSize + 1, 4);
             reseal(b);
         },
         code::kDecompressionFailed},
        {"a compressed offset moved",
         [](Bytes& b) {
             // reseal does not read the compressed offset, so the identity cannot reveal this
             // edit.
             b[entry(2)] ^= 0x01;
             reseal(b);
         },
         code::kDecompressionFailed},
        // Sealed again, the table is consistent: only the frame's own check can find it.
        {"a frame's checksum changed, the identity too",
         [](Bytes& b) {
             b[entry(2) + 24] ^= 0x01;
             reseal(b);
         },
         code::kChecksumMismatch},
        {"a byte after the last frame", [](Bytes& b) { b.push_back(0); },
         code::kDecompressionFailed},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damages from adding up.
        Bytes bytes = good;
        c.damage(bytes);
        EXPECT_EQ(extract(bytes), c.expected) << c.what;
    }
}

}  // namespace
