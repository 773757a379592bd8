// The manifest of the installed game, and the frames it is made of.
#include "engine/frame_manifest.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <string>

#include "engine/content/content_test_support.h"
#include "engine/content_frames.h"
#include "engine/desktop/bundle_format.h"

namespace {

using content_test::Bytes;
using engine::FileContent;
using engine::FrameManifest;
using engine::ManifestError;

// A manifest put together here by its stated layout, sealed with the library's own XXH3, so that
// it can hold what the encoder never writes.
class HandMade {
public:
    // Appends the low `size` bytes of the value, lowest first: number(1, 4) gives 01 00 00 00. A
    // size above 8 would shift by more than the 64 bits there are.
    HandMade& number(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    // A name is its length in two bytes and then its characters, with no terminator.
    HandMade& text(const std::string& value) {
        number(value.size(), 2);
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    // A file of one frame of `size` bytes.
    HandMade& file(const std::string& name, std::uint64_t size = 4) {
        // After the name come the file's size, the count of frames, then the one frame's length
        // and hash. The frame's length repeats the file's size, so the frame covers it exactly.
        return text(name).number(size, 8).number(1, 4).number(size, 4).number(0xABCD, 8);
    }
    // Works on a copy, so the seal covers the magic and all that was appended but never itself.
    // Fields left out or wrong on purpose still get a matching seal.
    Bytes sealed() const {
        Bytes bytes = m_bytes;
        const std::uint64_t seal = XXH3_64bits(bytes.data(), bytes.size());
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(seal >> (8 * i)));
        }
        return bytes;
    }

private:
    Bytes m_bytes{'G', 'I', 'F', 'M'};
};

// Writes version 1 and the count of files as stated, without checking that as many follow. The
// refusal cases use this to claim files that are not there.
HandMade manifestOf(std::uint32_t files) {
    return HandMade().number(1, 4).number(files, 4);
}

FrameManifest decode(const Bytes& bytes) {
    return FrameManifest::decode(bytes);
}

TEST(FrameManifest, ReadsBackWhatItWrites) {
    FrameManifest manifest;
    // Two frames that meet at byte 6 and end at 10, the file's size. The empty file below has no
    // frames at all.
    manifest.set("Game.apk", {10, {{0, 6, 1}, {6, 4, 2}}});
    manifest.set("Assets/core", {0, {}});
    const std::string bytes = manifest.encode();
    const FrameManifest read = decode(Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(read.files(), manifest.files());
    // The layout is the one stated, so that a manifest made elsewhere reads the same.
    EXPECT_EQ(decode(manifestOf(1).file("Assets/core").sealed()).files().at("Assets/core"),
              (FileContent{4, {{0, 4, 0xABCD}}}));
}

TEST(FrameManifest, RefusesWhatIsDamagedOrHostile) {
    struct Case {
        std::string what;
        Bytes bytes;
        std::string reason;
    };
    Bytes flipped = manifestOf(1).file("Assets/core").sealed();
    // The name's first character is at 14, after 4 bytes each of magic, version and file count and
    // 2 of name length. It is changed after sealing, so the seal no longer matches.
    flipped[14] ^= 1;
    // The sealed cases pass the checksum, so each is refused for what it says: a file of 5 bytes
    // with one frame of 4, say, leaves the last byte uncovered. The exact reason is compared,
    // since a case refused by the wrong check would otherwise pass.
    const Case cases[] = {
        {"empty", {}, "not a frame manifest"},
        {"another magic", Bytes{'G', 'I', 'F', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "not a frame manifest"},
        {"a flipped byte", flipped, "its checksum does not match"},
        {"another version", HandMade().number(2, 4).number(0, 4).sealed(),
         "an unknown manifest version"},
        {"more files than bytes", manifestOf(1000).sealed(), "a count larger than the manifest"},
        {"cut short in a file", manifestOf(1).text("Game.apk").number(4, 8).sealed(), "cut short"},
        {"naming ../x", manifestOf(1).file("../x").sealed(),
         "a name that is not a file of the game: ../x"},
        {"an absolute name", manifestOf(1).file("/etc/passwd").sealed(),
         "a name that is not a file of the game: /etc/passwd"},
        {"three levels", manifestOf(1).file("Assets/a/b").sealed(),
         "a name that is not a file of the game: Assets/a/b"},
        {"an empty name", manifestOf(1).file("").sealed(),
         "a name that is not a file of the game: "},
        {"a name twice", manifestOf(2).file("Game.apk").file("Game.apk").sealed(),
         "a name listed twice: Game.apk"},
        {"frames that do not cover the file",
         manifestOf(1)
             .text("Game.apk")
             .number(5, 8)
             .number(1, 4)
             .number(4, 4)
             .number(0, 8)
             .sealed(),
         "frames that do not cover Game.apk"},
        {"a frame of no bytes",
         manifestOf(1)
             .text("Game.apk")
             .number(0, 8)
             .number(1, 4)
             .number(0, 4)
             .number(0, 8)
             .sealed(),
         "a frame of 0 bytes in Game.apk"},
        {"bytes after the last file", manifestOf(0).number(0, 1).sealed(),
         "bytes after its last file"},
    };
    for (const Case& c : cases) {
        try {
            decode(c.bytes);
            // Reached only when decode did not throw. It records the failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "taken: " << c.what;
        } catch (const ManifestError& error) {
            EXPECT_EQ(std::string(error.what()), c.reason) << c.what;
        }
    }
}

TEST(FrameManifest, AHugeFileIsRefusedBeforeItIsRead) {
    content_test::ScratchDir dir;
    content_test::writeFile(dir / engine::kManifestFileName, {});
    // Growing the empty file to 1 GiB writes no data, so the test stays quick and needs little
    // disk where the file system keeps holes.
    std::filesystem::resize_file(dir / engine::kManifestFileName, std::uint64_t{1} << 30);
    EXPECT_THROW(FrameManifest::load(dir.path()), ManifestError);
}

TEST(ContentFrames, HashesAFileWithoutTableInFixedPieces) {
    content_test::ScratchDir dir;
    const std::size_t piece = engine::kHashedPieceSize;
    // The sizes lie around the edges of a piece: nothing, one byte, exactly one piece, one byte
    // more, and two pieces with 5 bytes over, which must end in a frame of 5.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65537}, piece, piece + 1, 2 * piece + 5}) {
        const Bytes bytes = content_test::randomContent(size);
        content_test::writeFile(dir / "file", bytes);
        const FileContent content = engine::hashedContent(dir / "file");
        EXPECT_EQ(content.size, size);
        std::size_t offset = 0;
        for (const auto& frame : content.frames) {
            const std::size_t length = std::min(piece, size - offset);
            EXPECT_EQ(frame, (engine::ContentFrame{offset, static_cast<std::uint32_t>(length),
                                                   XXH3_64bits(bytes.data() + offset, length)}));
            offset += length;
        }
        // The loop checks only the frames that are there. This catches a missing last one, as the
        // offset would then stop short of the size.
        EXPECT_EQ(offset, size);
    }
}

// 300000 bytes in frames of 100000 give three table entries. Their offsets, lengths and hashes
// describe the raw content, not the packed bytes, so the second is checked against the raw bytes
// from 100000 on.
TEST(ContentFrames, TakesABundlesFramesFromItsTableWhenItHasOne) {
    content_test::ScratchDir dir;
    const Bytes bytes = content_test::sampleContent(300000);
    content_test::writeFile(dir / "raw", bytes);
    using engine::desktop::packBundle;
    packBundle(dir / "raw", dir / "content", {.workers = 1, .frameSize = 100000});
    packBundle(dir / "raw", dir / "fixed",
               {.workers = 1,
                .frameSize = 100000,
                .framedVersion = engine::desktop::kFramedFormatVersion});
    const auto table = engine::packagedContent(dir / "content");
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->frames.size(), 3u);
    EXPECT_EQ(table->frames[1],
              (engine::ContentFrame{100000, 100000, XXH3_64bits(bytes.data() + 100000, 100000)}));
    // This bundle has frames but no table to take them from, so the answer is empty and not an
    // error. Its content is then described by hashing the extracted file in fixed pieces.
    EXPECT_FALSE(engine::packagedContent(dir / "fixed").has_value());
    EXPECT_EQ(engine::extractedContent(dir / "fixed", dir / "raw"),
              engine::hashedContent(dir / "raw"));
    // A file that is no bundle throws, which keeps it apart from a bundle without a table.
    EXPECT_THROW(engine::packagedContent(dir / "raw"), std::runtime_error);
}

}  // namespace
