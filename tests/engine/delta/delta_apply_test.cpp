/*
 * Packs a delta between two generated files, applies it through BundleRecompressor and compares
 * the output and result code with what was packed. The fixture keeps every file in a scratch
 * directory under fixed names: pack() writes "base", "next" and "delta", and apply() reads the
 * delta with a chosen base and writes "out". Failure tests swap in a different base or alter the
 * delta's bytes between these two steps. A base can be accepted from the identity its caller
 * reports or, without one, by its bytes, and the tests take both ways.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/content_test_support.h"
#include "engine/content_identity.h"
#include "engine/desktop/bundle_recompressor.h"
#include "engine/desktop/delta_format.h"
#include "engine/desktop/delta_packer.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
using content_test::ScratchDir;
namespace code = engine::recompress_result;

// Small entries, so that a test file of some hundred KiB has many.
const DeltaPackOptions kOptions{.entrySize = 64 << 10};

// Text-like bytes with random stretches, so that frames compress and chunks differ.
Bytes baseContent(std::size_t size = 400'000) {
    Bytes bytes = content_test::sampleContent(size, 11);
    const Bytes noise = content_test::randomContent(size / 4, 12);
    // Changes every fourth byte: 100,000 noise bytes for the default 400,000, the last of them
    // landing on index 399,996.
    for (std::size_t i = 0; i < noise.size(); ++i) {
        bytes[i * 4] ^= noise[i];
    }
    return bytes;
}

// Replaces the given number of bytes at one place with fresh random ones; the removed range must
// lie within the base. The position is also the seed, so edits at different places bring different
// bytes and a rerun brings the same.
Bytes edited(const Bytes& base, std::size_t at, std::size_t removed, std::size_t inserted) {
    Bytes result(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes fresh = content_test::randomContent(inserted, static_cast<std::uint32_t>(at));
    result.insert(result.end(), fresh.begin(), fresh.end());
    result.insert(result.end(), base.begin() + static_cast<std::ptrdiff_t>(at + removed),
                  base.end());
    return result;
}

class DeltaApplyTest : public ::testing::Test {
protected:
    // Writes the base and the new file and packs the delta of one over the other.
    void pack(const Bytes& base, const Bytes& next, const DeltaPackOptions& options = kOptions) {
        content_test::writeFile(dir / "base", base);
        content_test::writeFile(dir / "next", next);
        // Replaces the delta of an earlier call, so a test can pack several pairs in turn.
        packDelta(dir / "base", dir / "next", dir / "delta", options);
    }

    // The identity of the packed base, as a manifest would give it.
    std::uint64_t baseIdentity() const {
        // The identity is taken from the file on disk, so pack() has to run first.
        return *engine::pieceIdentity(engine::hashedContent(dir / "base"));
    }

    // Runs one apply to its end and returns its result code. Without an identity the base has to
    // prove itself by its bytes; an empty destination stands for "out".
    int apply(const std::filesystem::path& base, std::optional<std::uint64_t> identity = {},
              const std::filesystem::path& destination = {}) {
        auto request = service.recompressOver(
            dir / "delta", destination.empty() ? dir / "out" : destination,
            {base, [identity] { return identity; }}, std::nullopt, engine::ThreadPriority::Low);
        // The work runs apart from the test, so the result is read after the request reports that
        // it is done.
        content_test::pollUntil([&] { return request->isDone(); });
        return request->result();
    }

    // Decodes the packed delta's table, so tests can find entries by kind and position. It uses
    // EXPECT because GoogleTest's ASSERT macros do not compile in a function that returns a value.
    DeltaTable table() {
        const Bytes bytes = content_test::readFile(dir / "delta");
        BundleHeader header;
        EXPECT_EQ(decodeBundleHeader(bytes, header), HeaderStatus::Valid);
        DeltaTable decoded;
        EXPECT_EQ(decodeDeltaTable({bytes.data() + kBundleHeaderSize, header.tableBytes}, header,
                                   bytes.size(), decoded),
                  DeltaTableStatus::Valid);
        return decoded;
    }

    // Declared before the service, so it is destroyed after it and the directory outlives whatever
    // the service still holds.
    ScratchDir dir;
    BundleRecompressor service{2};
};

TEST_F(DeltaApplyTest, WritesTheNewFileAndLeavesTheBaseAlone) {
    const Bytes base = baseContent();
    struct Case {
        std::string what;
        Bytes next;
    };
    // Besides ordinary edits, these include the extremes: a delta that could be all copies, one
    // with nothing to copy, and outputs of zero and one byte. The two replacements keep the
    // length, so the second one's offset means the same place in the base.
    const Case cases[] = {
        {"an insertion", edited(base, 150'000, 0, 3000)},
        {"a deletion", edited(base, 150'000, 7000, 0)},
        {"replaced stretches", edited(edited(base, 10'000, 20'000, 20'000), 300'000, 500, 500)},
        {"the same bytes", base},
        {"nothing in common", content_test::randomContent(100'000, 77)},
        {"an empty file", {}},
        {"one byte", {7}},
    };
    for (const Case& c : cases) {
        pack(base, c.next);
        // Read after pack(), which writes the base itself; between the two readings lies just the
        // apply.
        struct stat before {};
        ::stat((dir / "base").c_str(), &before);
        ASSERT_EQ(apply(dir / "base"), code::kSuccess) << c.what;
        EXPECT_EQ(content_test::readFile(dir / "out"), c.next) << c.what;
        EXPECT_EQ(content_test::readFile(dir / "base"), base) << c.what;
        struct stat after {};
        ::stat((dir / "base").c_str(), &after);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    }
}

TEST_F(DeltaApplyTest, ShipsOnlyWhatChanged) {
    const Bytes base = baseContent(1'000'000);
    pack(base, edited(base, 500'000, 0, 10'000));
    std::uint64_t copied = 0;
    for (const DeltaEntry& entry : table().entries) {
        // Adds up the bytes taken from the base; entries of another kind add nothing.
        copied += entry.kind == DeltaEntryKind::Copy ? entry.size : 0;
    }
    // All but the chunks around the insertion are copies, and the delta is a small file.
    EXPECT_GT(copied, 1'000'000u - 3 * kDefaultChunkSizes.max);
    // The 10,000 inserted bytes are random and hardly compress, so they use about half of this
    // limit. The rest has to cover the table and the changed chunks around them.
    EXPECT_LT(std::filesystem::file_size(dir / "delta"), 20'000u);
}

TEST_F(DeltaApplyTest, FramesWithAndWithoutAReferenceApply) {
    const Bytes base = baseContent();
    const Bytes next = edited(base, 100'000, 4000, 4100);
    // No reference, one far smaller than the base, and one of 1 MiB that exceeds its 400,000
    // bytes. The choice may change how frames are packed but not the file they give, and apply()
    // is not told of it.
    for (const std::uint32_t reference : {0u, 4096u, 1u << 20}) {
        DeltaPackOptions options = kOptions;
        options.referenceSize = reference;
        pack(base, next, options);
        ASSERT_EQ(apply(dir / "base"), code::kSuccess) << reference;
        EXPECT_EQ(content_test::readFile(dir / "out"), next) << reference;
    }
}

// Whatever is wrong with the base, the destination is never touched and the base never written.
TEST_F(DeltaApplyTest, RefusesAFileThatIsNotItsBase) {
    const Bytes base = baseContent();
    pack(base, edited(base, 200'000, 100, 200));
    const std::uint64_t identity = baseIdentity();
    Bytes damaged = base;
    // Flips a single bit and keeps the size, so the difference shows up only when the bytes are
    // read.
    damaged[123'456] ^= 1;
    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::optional<std::uint64_t> identity;
    };
    // In all rows but the last no identity is given and the file itself is wrong or absent. In the
    // last one the bytes are right but the reported identity is not, and that alone is enough to
    // refuse.
    const Case cases[] = {
        {"another version of the same size",
         [&] { content_test::writeFile(dir / "other", Bytes(base.size(), 0x78)); }, std::nullopt},
        {"a damaged base, read", [&] { content_test::writeFile(dir / "other", damaged); },
         std::nullopt},
        {"a base cut short",
         [&] { content_test::writeFile(dir / "other", Bytes(base.begin(), base.end() - 1)); },
         std::nullopt},
        {"a missing base", [] {}, std::nullopt},
        {"a directory", [&] { std::filesystem::create_directory(dir / "other"); }, std::nullopt},
        {"the manifest names another identity",
         [&] { content_test::writeFile(dir / "other", base); }, identity ^ 1},
    };
    for (const Case& c : cases) {
        // Clears what the previous row left, be it a file or a directory; the row with the missing
        // base depends on it.
        std::filesystem::remove_all(dir / "other");
        c.prepare();
        // Ten known bytes stand at the destination, so truncating, replacing or deleting it would
        // show.
        content_test::writeFile(dir / "out", Bytes(10, 3));
        EXPECT_EQ(apply(dir / "other", c.identity), code::kNotTheBase) << c.what;
        EXPECT_EQ(content_test::readFile(dir / "out"), Bytes(10, 3)) << c.what;
    }
    EXPECT_EQ(content_test::readFile(dir / "base"), base);
}

// A run killed after moving the result into place and before recording it leaves the result
// where the base was: it is its own base, and the run again gives the same file.
TEST_F(DeltaApplyTest, AFileThatAlreadyHoldsTheResultIsItsOwnBase) {
    const Bytes base = baseContent();
    const Bytes next = edited(base, 200'000, 100, 3000);
    pack(base, next);
    content_test::writeFile(dir / "installed", next);
    // Names the original base although "installed" holds the result, as a record that was never
    // updated would. The apply has to succeed with it and with no identity.
    const std::uint64_t stale = baseIdentity();
    for (const std::optional<std::uint64_t> identity :
         {std::optional<std::uint64_t>{}, std::optional(stale)}) {
        ASSERT_EQ(apply(dir / "installed", identity), code::kSuccess);
        EXPECT_EQ(content_test::readFile(dir / "out"), next);
    }
    Bytes almost = next;
    // One bit away from the result, and not the base either, so the exception for a finished file
    // does not stretch to it.
    almost[10] ^= 1;
    content_test::writeFile(dir / "installed", almost);
    EXPECT_EQ(apply(dir / "installed"), code::kNotTheBase);
}

// A manifest that says the base is intact while its bytes are not: the copy's check finds it.
TEST_F(DeltaApplyTest, ChecksEveryCopyAgainstItsChecksum) {
    const Bytes base = baseContent();
    pack(base, edited(base, 200'000, 100, 200));
    const std::uint64_t identity = baseIdentity();
    Bytes damaged = base;
    // Lies far before the edit at 200,000, in a part that the delta copies from the base.
    damaged[50'000] ^= 1;
    content_test::writeFile(dir / "other", damaged);
    EXPECT_EQ(apply(dir / "other", identity), code::kNotTheBase);
    // The same identity with the intact file succeeds, so the refusal above came from the damaged
    // bytes.
    EXPECT_EQ(apply(dir / "base", identity), code::kSuccess);
}

TEST_F(DeltaApplyTest, RefusesFramesThatDoNotGiveTheirBytes) {
    const Bytes base = baseContent();
    pack(base, edited(base, 200'000, 100, 5000));
    DeltaTable decoded = table();
    // Takes the first entry whose bytes are stored in the delta; the inserted random bytes
    // guarantee that there is one.
    auto frame = std::find_if(decoded.entries.begin(), decoded.entries.end(),
                              [](const DeltaEntry& e) { return e.kind == DeltaEntryKind::Frame; });
    ASSERT_NE(frame, decoded.entries.end());
    const Bytes good = content_test::readFile(dir / "delta");
    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
        // A list, because a changed byte inside a frame may either stop the decoder or let it
        // produce other bytes, which then fail the checksum.
        std::vector<int> expected;
    };
    // For a frame, the source is its offset in the delta file; for a copy it would be a place in
    // the base.
    const std::size_t at = frame->source;
    const Case cases[] = {
        {"a wrong frame checksum, the table re-encoded",
         [&](Bytes& b) {
             // Works on a copy, so the next case starts from the true table.
             DeltaTable wrong = decoded;
             wrong.entries[static_cast<std::size_t>(frame - decoded.entries.begin())].checksum ^= 1;
             // The new file has 400,000 - 100 + 5000 = 404,900 bytes, hence the 4900. Encoding
             // again makes the table valid in itself, so the apply gets as far as the one wrong
             // checksum. The entry count is unchanged, and the header goes over the old one with
             // the frames left in place.
             const Bytes header = encodeDeltaHeader(base.size() + 4900, wrong);
             std::copy(header.begin(), header.end(), b.begin());
         },
         {code::kChecksumMismatch}},
        {"a garbled frame",
         [&](Bytes& b) { b[at + 20] ^= 0x55; },
         {code::kChecksumMismatch, code::kDecompressionFailed}},
        {"a wrong copy checksum, the table re-encoded",
         [&](Bytes& b) {
             DeltaTable wrong = decoded;
             // The first entry is a copy, as the files agree up to 200,000. A mismatch there is
             // put down to the base, so the code differs from that of a frame with a wrong
             // checksum.
             wrong.entries[0].checksum ^= 1;
             const Bytes header = encodeDeltaHeader(base.size() + 4900, wrong);
             std::copy(header.begin(), header.end(), b.begin());
         },
         {code::kNotTheBase}},
        {"a damaged table",
         [](Bytes& b) { b[kBundleHeaderSize + kDeltaPrefixSize + 9] ^= 1; },
         {code::kDecompressionFailed}},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy of the good delta, so the damages do not add up.
        Bytes bytes = good;
        c.damage(bytes);
        content_test::writeFile(dir / "delta", bytes);
        const int result = apply(dir / "base");
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), result), c.expected.end())
            << c.what << ": " << result;
    }
}

// Where an apply failed, for the log: a damaged frame at its place in the delta, a failed write
// at its place in the output with its errno.
TEST_F(DeltaApplyTest, NotesWhereAFrameOrTheOutputFailed) {
    const Bytes base = baseContent();
    pack(base, edited(base, 200'000, 100, 5000));
    const DeltaTable decoded = table();
    auto frame = std::find_if(decoded.entries.begin(), decoded.entries.end(),
                              [](const DeltaEntry& e) { return e.kind == DeltaEntryKind::Frame; });
    ASSERT_NE(frame, decoded.entries.end());
    // Runs one apply that is expected to fail and returns the details noted by the request. The
    // base comes without an identity callback here.
    const auto failureOf = [&] {
        auto request = service.recompressOver(dir / "delta", dir / "out", {dir / "base", {}},
                                              std::nullopt, engine::ThreadPriority::Low);
        content_test::pollUntil([&] { return request->isDone(); });
        EXPECT_NE(request->result(), code::kSuccess);
        return request->failure();
    };
    using File = engine::FailureDetail::File;
    {
        // Caps the size of files this process writes at 16 KiB, far below the output, so a write
        // fails with EFBIG. The inner scope ends the cap before the delta is written again below.
        content_test::FileSizeLimit diskFull(16u << 10);
        const engine::FailureDetail failure = failureOf();
        EXPECT_EQ(failure.file, File::Destination);
        EXPECT_EQ(failure.error, EFBIG);
        // Output up to the cap can succeed, so the failing write starts no later than that.
        EXPECT_LE(failure.offset, 16u << 10);
    }
    Bytes bytes = content_test::readFile(dir / "delta");
    bytes[frame->source + 20] ^= 0x55;
    content_test::writeFile(dir / "delta", bytes);
    const engine::FailureDetail failure = failureOf();
    EXPECT_EQ(failure.file, File::Source);
    // The read itself worked and the content was wrong, so there is no errno to report.
    EXPECT_EQ(failure.error, 0);
    // The offset is the start of the frame, not the changed byte 20 further on.
    EXPECT_EQ(failure.offset, frame->source);
}

TEST_F(DeltaApplyTest, NeverReplacesItsBaseAndNeedsOne) {
    const Bytes base = baseContent();
    pack(base, edited(base, 200'000, 100, 200));
    // The base is still being read while the output is written, so naming one file for both is
    // refused and the file stays as it was.
    EXPECT_EQ(apply(dir / "base", std::nullopt, dir / "base"), code::kDestinationNotDeletable);
    EXPECT_EQ(content_test::readFile(dir / "base"), base);
    // The plain call has no parameter for a base. A delta given to it ends with the same code as
    // one with a wrong base.
    auto request = service.recompress(dir / "delta", dir / "out", engine::Compression::Uncompressed,
                                      0, std::nullopt, engine::ThreadPriority::Low);
    content_test::pollUntil([&] { return request->isDone(); });
    EXPECT_EQ(request->result(), code::kNotTheBase);
}

TEST_F(DeltaApplyTest, PackRefusesABaseAboveTheLimitAndBadOptions) {
    content_test::writeFile(dir / "next", Bytes(10, 1));
    { std::ofstream big(dir / "big", std::ios::binary); }
    // Grows the empty file to one byte above the limit without writing its content, which keeps
    // the test quick.
    std::filesystem::resize_file(dir / "big", kMaxDeltaBaseSize + 1);
    EXPECT_THROW(packDelta(dir / "big", dir / "next", dir / "delta"), std::invalid_argument);
    DeltaPackOptions tooSmall;
    // An entry has to hold at least one chunk of the largest size, so one byte less is refused.
    tooSmall.entrySize = kDefaultChunkSizes.max - 1;
    EXPECT_THROW(packDelta(dir / "next", dir / "next", dir / "delta", tooSmall),
                 std::invalid_argument);
    // A file that cannot be opened is reported as a system error, apart from the invalid_argument
    // for bad input.
    EXPECT_THROW(packDelta(dir / "missing", dir / "next", dir / "delta"), std::system_error);
}

}  // namespace
