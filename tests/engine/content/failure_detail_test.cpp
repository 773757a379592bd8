// Where a failed extraction stopped: the file at fault, the byte of it and the errno, which the
// log reports along with the result code.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "engine/content/content_test_support.h"
#include "engine/desktop/bundle_format.h"
#include "engine/desktop/bundle_packer.h"
#include "engine/desktop/bundle_recompressor.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
using content_test::ScratchDir;
using File = engine::FailureDetail::File;

// The content of 4 MiB makes 16 frames of 256 KiB, so damage to the middle of a framed bundle
// falls among other frames and not at either end.
constexpr std::uint32_t kFrame = 256u << 10;
constexpr std::size_t kContent = 4u << 20;

// One way to make an extraction fail, with the file, errno and offset its failure must name. An
// error of 0 stands for damage found in the data itself, where no system call failed.
struct Case {
    const char* what;
    std::uint32_t frameSize;  // 0: a bundle of one stream
    // Breaks the packed bundle's bytes (or none) and gives the byte it broke.
    std::function<std::uint64_t(Bytes&)> damage;
    bool missingSource = false;
    bool destinationInMissingDirectory = false;
    // Left empty, no limit is set and the output may grow freely.
    std::optional<rlim_t> fileSizeLimit;
    File file;
    int error;
    // The failure offset lies within this far of the byte broken (or, with none, of 0).
    std::uint64_t slackBefore;
    // Kept apart from the slack before, since a cut bundle may fail well ahead of the cut but must
    // not name a byte past its end.
    std::uint64_t slackAfter;
};

std::uint64_t untouched(Bytes&) {
    return 0;
}

// Returns the new size, which is the offset of the first byte now missing: 1001 bytes are cut to
// 500, and byte 500 is the first one gone.
std::uint64_t cutInHalf(Bytes& bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes.size();
}

// The exclusive or turns over one bit, so the byte differs from the old one whatever its value
// was.
std::uint64_t flipMiddleByte(Bytes& bytes) {
    const std::size_t at = bytes.size() / 2;
    bytes[at] ^= 0x10;
    return at;
}

// The length stays the same, so only the contents can give the damage away. They are wrong from
// the start, hence offset 0.
std::uint64_t randomBytes(Bytes& bytes) {
    bytes = content_test::randomContent(bytes.size());
    return 0;
}

TEST(FailureDetail, NamesTheFileTheByteAndTheErrnoOfEachFailure) {
    const Case cases[] = {
        {"missing source", 0, untouched, true, false, {}, File::Source, ENOENT, 0, 0},
        {"random bytes", 0, randomBytes, false, false, {}, File::Source, 0, 0, 0},
        {"truncated stream", 0, cutInHalf, false, false, {}, File::Source, 0, 0, 0},
        {"truncated frames", kFrame, cutInHalf, false, false, {}, File::Source, 0, kContent, 0},
        {"flipped byte in the stream",
         0,
         flipMiddleByte,
         false,
         false,
         {},
         File::Source,
         0,
         1u << 20,
         1u << 20},
        {"flipped byte in a frame",
         kFrame,
         flipMiddleByte,
         false,
         false,
         {},
         File::Source,
         0,
         kFrame,
         kFrame},
        {"destination in a missing directory",
         0,
         untouched,
         false,
         true,
         {},
         File::Destination,
         ENOENT,
         0,
         0},
        {"disk full, stream", 0, untouched, false, false, 64u << 10, File::Destination, EFBIG, 0,
         64u << 10},
        {"disk full, frames", kFrame, untouched, false, false, 64u << 10, File::Destination, EFBIG,
         0, 64u << 10},
    };
    const Bytes content = content_test::sampleContent(kContent);
    for (const Case& c : cases) {
        ScratchDir dir;
        content_test::writeFile(dir / "raw", content);
        // A frame size of 0 packs one stream. The framed version is named outright, so the framed
        // cases do not depend on the packer's default.
        packBundle(dir / "raw", dir / "bundle",
                   {.level = 3,
                    .workers = 1,
                    .frameSize = c.frameSize,
                    .framedVersion = kFramedFormatVersion});
        Bytes bytes = content_test::readFile(dir / "bundle");
        // Offsets are into the packed bundle, not into the raw content, so the byte is taken from
        // the bundle as read back. Undamaged cases write the same bytes again.
        const std::uint64_t broken = c.damage(bytes);
        content_test::writeFile(dir / "bundle", bytes);
        // Only the path handed over changes: the bundle is there in each case, and "none" is never
        // created, so opening either missing path gives ENOENT.
        const auto source = c.missingSource ? dir / "missing" : dir / "bundle";
        const auto destination =
            c.destinationInMissingDirectory ? dir / "none" / "out" : dir / "out";

        BundleRecompressor service{2, 2 * kFrame};
        std::optional<content_test::FileSizeLimit> diskFull;
        if (c.fileSizeLimit) {
            // Set only now, after the raw file is written: its 4 MiB would itself run past a limit
            // of 64 KiB. A write beyond the limit fails with EFBIG, which plays the full disk.
            diskFull.emplace(*c.fileSizeLimit);
        }
        auto request = service.recompress(source, destination, engine::Compression::Uncompressed, 0,
                                          std::nullopt, engine::ThreadPriority::Low);
        content_test::pollUntilOrEndRun([&] { return request->isDone(); });
        diskFull.reset();

        EXPECT_NE(request->result(), engine::recompress_result::kSuccess) << c.what;
        const engine::FailureDetail& failure = request->failure();
        EXPECT_EQ(failure.file, c.file) << c.what;
        EXPECT_EQ(failure.error, c.error) << c.what;
        // The slack is added on the left because the offsets are unsigned: with a broken byte at
        // 0, subtracting a slack from it would wrap round to a huge number.
        EXPECT_GE(failure.offset + c.slackBefore, broken) << c.what;
        EXPECT_LE(failure.offset, broken + c.slackAfter) << c.what;
    }
}

TEST(FailureDetail, IsNoneOnSuccess) {
    ScratchDir dir;
    content_test::writeFile(dir / "raw", content_test::sampleContent(1000));
    packBundle(dir / "raw", dir / "bundle", {.level = 3, .workers = 1});
    BundleRecompressor service{2, 2 * kFrame};
    auto request =
        service.recompress(dir / "bundle", dir / "out", engine::Compression::Uncompressed, 0,
                           std::nullopt, engine::ThreadPriority::Low);
    content_test::pollUntilOrEndRun([&] { return request->isDone(); });
    EXPECT_EQ(request->result(), engine::recompress_result::kSuccess);
    // With no file named, the offset and errno have nothing to refer to, so only the file is
    // checked.
    EXPECT_EQ(request->failure().file, File::None);
}

}  // namespace
