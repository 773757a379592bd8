/*
 * Checks the bundle format from both sides: headers and frame tables are encoded and decoded again
 * in memory, and files packed in a scratch directory are unpacked by the zstd command and compared
 * with their source. A frame table is decoded after its header, because decodeFrameTable takes the
 * decoded header and the file's length as well as the table's bytes. Refusals come in two forms,
 * which the tests keep apart: decoding reports them in its return value, packing by throwing.
 */
#include "engine/desktop/bundle_format.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/desktop/crc32.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;

TEST(BundleHeader, EncodesAndDecodesItsFields) {
    // The eight bytes of the size all differ, so a swapped or lost byte changes the value read
    // back.
    BundleHeader written{kBundleFormatVersion, 0x0123456789ABCDEFull};
    auto bytes = encodeBundleHeader(written);
    // A zstd skippable frame: magic 0x184D2A5B little-endian, then the payload size 16.
    EXPECT_EQ(bytes[0], 0x5B);
    EXPECT_EQ(bytes[3], 0x18);
    EXPECT_EQ(bytes[4], 16);
    BundleHeader read;
    ASSERT_EQ(decodeBundleHeader(bytes, read), HeaderStatus::Valid);
    EXPECT_EQ(read.formatVersion, kBundleFormatVersion);
    EXPECT_EQ(read.uncompressedSize, written.uncompressedSize);
}

TEST(BundleHeader, RefusesWhatIsNotOne) {
    const auto good = encodeBundleHeader({kBundleFormatVersion, 42});
    struct Case {
        std::string what;
        std::size_t offset;  // byte to change, or the length to cut to when `cut`
        bool cut;
        HeaderStatus expected;
    };
    const Case cases[] = {
        {"empty", 0, true, HeaderStatus::NotABundle},
        {"shorter than the header", kBundleHeaderSize - 1, true, HeaderStatus::NotABundle},
        {"frame magic", 0, false, HeaderStatus::NotABundle},
        {"frame size", 4, false, HeaderStatus::NotABundle},
        {"bundle magic", 9, false, HeaderStatus::NotABundle},
        {"format version", 12, false, HeaderStatus::UnsupportedVersion},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that one change at a time separates the bytes from a valid
        // header.
        Bytes bytes(good.begin(), good.end());
        if (c.cut) {
            bytes.resize(c.offset);
        } else {
            // Flipping one bit is sure to change the byte: at offset 4 the payload size 16 becomes
            // 17.
            bytes[c.offset] ^= 0x01;
        }
        BundleHeader header;
        EXPECT_EQ(decodeBundleHeader(bytes, header), c.expected) << c.what;
    }
}

// A frame's buffers are as large as the frame size, so the table may name the largest allowed
// size and no more; the packer refuses the same.
TEST(FrameSize, IsAllowedUpToTheLargest) {
    content_test::ScratchDir dir;
    content_test::writeFile(dir / "source", content_test::sampleContent(1000));
    // The limit itself and one byte more, the two values between which the answer changes.
    for (const std::uint32_t frameSize : {kMaxFrameSize, kMaxFrameSize + 1}) {
        const bool allowed = frameSize <= kMaxFrameSize;
        const std::uint32_t compressedSize = 100;
        // One frame holds all 1000 bytes and starts right behind the header and table, at
        // framedHeaderSize; the other fields are consistent, which leaves the frame size as the
        // reason for a refusal.
        const FrameTable table{frameSize,
                               {{framedHeaderSize(1000, frameSize), compressedSize, 1000}}};
        const Bytes bytes = encodeFramedHeader(1000, table);
        BundleHeader header;
        // The header is valid in both rounds, so the refusal has to come from the table.
        ASSERT_EQ(decodeBundleHeader(bytes, header), HeaderStatus::Valid);
        FrameTable decoded;
        // No frame data is written. The decoder is told a file length with room for the 100
        // compressed bytes, which the table's entry needs in order to fit.
        EXPECT_EQ(decodeFrameTable(std::span(bytes).subspan(kBundleHeaderSize), header,
                                   bytes.size() + compressedSize, decoded),
                  allowed)
            << frameSize;
        const PackOptions options{.level = 1, .workers = 1, .frameSize = frameSize};
        if (allowed) {
            EXPECT_NO_THROW(packBundle(dir / "source", dir / "bundle", options));
        } else {
            EXPECT_THROW(packBundle(dir / "source", dir / "bundle", options),
                         std::invalid_argument);
        }
    }
}

TEST(Crc32, MatchesTheStandardCheckValue) {
    std::string text = "123456789";
    Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(crc32(0, bytes), 0xCBF43926u);
    // Continuing over two pieces gives the same as one pass.
    EXPECT_EQ(crc32(crc32(0, {bytes.data(), 4}), {bytes.data() + 4, 5}), 0xCBF43926u);
    // Here both pieces are summed from 0, independently of each other, and then joined. The last
    // argument is the length of the second piece, 5 of the 9 bytes, because the first sum has to
    // be carried forward over that many bytes.
    EXPECT_EQ(crc32Combine(crc32(0, {bytes.data(), 4}), crc32(0, {bytes.data() + 4, 5}), 5),
              0xCBF43926u);
}

TEST(PackBundle, WritesAStreamThatZstdUnpacks) {
    if (!content_test::haveZstdTool()) {
        GTEST_SKIP() << "zstd command not available";
    }
    content_test::ScratchDir dir;
    // An empty source, a single byte and 3 MiB (3 << 20 = 3145728 bytes): the empty one must also
    // give a bundle with a valid header and a size of 0.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
        Bytes content = content_test::sampleContent(size, static_cast<std::uint32_t>(size));
        content_test::writeFile(dir / "source", content);
        packBundle(dir / "source", dir / "bundle");
        // The whole bundle goes to zstd, header included, since a decoder passes over skippable
        // frames. The -f lets each round overwrite the file unpacked by the round before, and the
        // quotes keep a path with spaces in one piece.
        std::string command = "zstd -d -q -f -o '" + (dir / "unpacked").string() + "' '" +
                              (dir / "bundle").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << size;
        EXPECT_EQ(content_test::readFile(dir / "unpacked"), content) << size;
        BundleHeader header;
        Bytes packed = content_test::readFile(dir / "bundle");
        ASSERT_EQ(decodeBundleHeader(packed, header), HeaderStatus::Valid);
        EXPECT_EQ(header.uncompressedSize, size);
    }
}

TEST(PackBundle, ReportsProgressUpToTheWholeSource) {
    content_test::ScratchDir dir;
    Bytes content = content_test::sampleContent(5u << 20);
    content_test::writeFile(dir / "source", content);
    // Plain variables that the callback changes without a lock, so the test counts on progress
    // calls that do not overlap.
    std::uint64_t last = 0;
    int calls = 0;
    packBundle(dir / "source", dir / "bundle", {}, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, content.size());
        EXPECT_GE(done, last);
        last = done;
        ++calls;
    });
    EXPECT_EQ(last, content.size());
    // A single call at the end would meet the other checks; more than one shows that progress is
    // reported along the way.
    EXPECT_GT(calls, 1);
}

TEST(PackBundle, NamesTheFileThatFailed) {
    content_test::ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    content_test::writeFile(dir / "source", {1, 2, 3});
    struct Case {
        std::filesystem::path source;
        std::filesystem::path destination;
        std::filesystem::path named;
    };
    // Two bad sources and one bad destination. In the last case the source is readable and the
    // missing directory is the destination's, so the error has to name the destination and not the
    // source.
    const Case cases[] = {
        {dir / "missing", dir / "out", dir / "missing"},
        {dir / "folder", dir / "out", dir / "folder"},
        {dir / "source", dir / "no-dir" / "out", dir / "no-dir" / "out"},
    };
    for (const Case& c : cases) {
        try {
            packBundle(c.source, c.destination);
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const std::system_error& error) {
            // Other exception types are not caught here and fail the test, so the type of the
            // error is checked along with the path in its text.
            EXPECT_NE(std::string(error.what()).find(c.named.string()), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
