/*
 * Checks that a delta table survives encoding and decoding, and that a broken one is refused with
 * the status that names its fault. The tests start from the same small valid table, encode it, and
 * usually pass the bytes through a helper that reads the bundle header before the table. Faults
 * come in at two points: edits to the table before encoding, which the encoder then writes out as
 * given, and changes to the encoded bytes, which no longer agree with what was computed over them.
 * No bundle file is needed, because the decoder takes the bundle's length as a number.
 */
#include "engine/desktop/delta_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/content/content_test_support.h"

namespace {

using namespace engine::desktop;
using content_test::Bytes;
using Status = DeltaTableStatus;

constexpr std::uint64_t kBaseSize = 100'000;

// A copy of 4000 base bytes, a frame of 3000 new bytes in 1000 compressed, another copy of 5000.
DeltaTable goodTable() {
    DeltaTable table;
    table.baseSize = kBaseSize;
    table.baseIdentity = 0x1234;
    // The outputs must join without a gap: 0 + 4000 = 4000, then 4000 + 3000 = 7000. The last copy
    // ends exactly at the base's end, 95,000 + 5000 = 100,000, so moving it by one byte is already
    // a fault. The frame's source is a position in the bundle, right after a header of three
    // entries, while a copy's source is a position in the base.
    table.entries = {
        {DeltaEntryKind::Copy, 4000, 0, 11, 50'000, 0, 0, 0},
        {DeltaEntryKind::Frame, 3000, 4000, 22, deltaHeaderSize(3), 1000, 512, 54'000},
        {DeltaEntryKind::Copy, 5000, 7000, 33, 95'000, 0, 0, 0},
    };
    return table;
}

std::uint64_t resultSize(const DeltaTable& table) {
    std::uint64_t size = 0;
    for (const DeltaEntry& entry : table.entries) {
        size += entry.size;
    }
    return size;
}

struct Decoded {
    Status status;
    DeltaTable table;
};

// Decodes an encoded header as extraction does: the fixed header, then the table against the
// bundle's length (the header and the frames listed).
Decoded decode(const Bytes& bytes, std::uint64_t bundleLength) {
    // EXPECT is used because ASSERT cannot return from a function that has a result. The bytes
    // must hold at least the fixed header, or the size subtraction below wraps.
    BundleHeader header;
    EXPECT_EQ(decodeBundleHeader(bytes, header), HeaderStatus::Valid);
    Decoded decoded{Status::Valid, {}};
    decoded.status =
        decodeDeltaTable({bytes.data() + kBundleHeaderSize, bytes.size() - kBundleHeaderSize},
                         header, bundleLength, decoded.table);
    return decoded;
}

// Copies add nothing to the bundle, so the length is the header plus the good table's single frame
// of 1000 bytes. That figure is fixed and does not follow an edited compressedSize.
std::uint64_t lengthOf(const DeltaTable& table) {
    return deltaHeaderSize(table.entries.size()) + 1000;
}

TEST(DeltaFormat, EncodesAndDecodesItsTable) {
    const DeltaTable table = goodTable();
    const Bytes bytes = encodeDeltaHeader(resultSize(table), table);
    ASSERT_EQ(bytes.size(), deltaHeaderSize(3));
    BundleHeader header;
    ASSERT_EQ(decodeBundleHeader(bytes, header), HeaderStatus::Valid);
    EXPECT_EQ(header.formatVersion, kDeltaFormatVersion);
    EXPECT_EQ(header.uncompressedSize, 12'000u);
    const Decoded decoded = decode(bytes, lengthOf(table));
    ASSERT_EQ(decoded.status, Status::Valid);
    EXPECT_EQ(decoded.table.baseSize, kBaseSize);
    EXPECT_EQ(decoded.table.baseIdentity, 0x1234u);
    // goodTable leaves resultIdentity unset, so the decoded value is the one the encoder computed
    // from the size and the entries.
    EXPECT_EQ(decoded.table.resultIdentity, contentIdentity(12'000, resultFrames(table)));
    ASSERT_EQ(decoded.table.entries.size(), 3u);
    const DeltaEntry& frame = decoded.table.entries[1];
    EXPECT_EQ(frame.kind, DeltaEntryKind::Frame);
    EXPECT_EQ(frame.source, deltaHeaderSize(3));
    EXPECT_EQ(frame.compressedSize, 1000u);
    EXPECT_EQ(frame.referenceSize, 512u);
    EXPECT_EQ(frame.referenceOffset, 54'000u);
    EXPECT_EQ(decoded.table.entries[2].checksum, 33u);
}

// Each fault made in a good table, and what the decoder names.
TEST(DeltaFormat, RefusesATableThatDoesNotHoldTogether) {
    constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string what;
        std::function<void(DeltaTable&)> edit;
        Status expected;
        // Cases that edit a field leave both changes at zero; the size cases keep the table intact
        // and shift only the declared result size or the bundle length.
        std::int64_t resultSizeChange = 0;
        std::int64_t lengthChange = 0;
    };
    // Bounds are tested one byte over: a copy from 95,001 ends at 100,001, and so does a 512-byte
    // reference from 99,489. In the wrapping copy, kMax64 - 100 + 4000 comes round to 3899, which
    // a plain comparison of the sum with the base size would accept. A compressedSize of 0 or
    // 90,000 also disagrees with the bundle length, yet FrameMisplaced is expected, so the frame's
    // own check has to come before the length check.
    const Case cases[] = {
        {"unknown kind", [](DeltaTable& t) { t.entries[0].kind = DeltaEntryKind{2}; },
         Status::Malformed},
        {"a copy with a frame size", [](DeltaTable& t) { t.entries[0].compressedSize = 5; },
         Status::Malformed},
        {"a copy with a reference", [](DeltaTable& t) { t.entries[2].referenceSize = 5; },
         Status::Malformed},
        {"an empty entry", [](DeltaTable& t) { t.entries[2].size = 0; }, Status::EmptyOrOversized},
        {"an entry above the largest frame",
         [](DeltaTable& t) { t.entries[2].size = kMaxFrameSize + 1; }, Status::EmptyOrOversized},
        {"a gap in the output", [](DeltaTable& t) { t.entries[1].outputOffset += 1; },
         Status::OutputOutOfOrder},
        {"overlapping outputs", [](DeltaTable& t) { t.entries[1].outputOffset -= 1; },
         Status::OutputOutOfOrder},
        {"outputs out of order", [](DeltaTable& t) { std::swap(t.entries[0], t.entries[2]); },
         Status::OutputOutOfOrder},
        {"a copy that starts past the base", [](DeltaTable& t) { t.entries[2].source = 200'000; },
         Status::CopyOutsideBase},
        {"a copy one byte past the base's end",
         [](DeltaTable& t) { t.entries[2].source = kBaseSize - 4999; }, Status::CopyOutsideBase},
        {"a copy whose end wraps", [](DeltaTable& t) { t.entries[0].source = kMax64 - 100; },
         Status::CopyOutsideBase},
        {"a reference past the base",
         [](DeltaTable& t) { t.entries[1].referenceOffset = kBaseSize - 511; },
         Status::ReferenceOutsideBase},
        {"a reference whose end wraps",
         [](DeltaTable& t) { t.entries[1].referenceOffset = kMax64 - 100; },
         Status::ReferenceOutsideBase},
        {"a reference above the largest",
         [](DeltaTable& t) {
             // The larger base and the zero offset leave room for the reference, so that its size
             // limit is tested; a reference past the base would give the same status.
             t.baseSize = std::uint64_t{64} << 20;
             t.entries[1].referenceSize = kMaxReferenceSize + 1;
             t.entries[1].referenceOffset = 0;
         },
         Status::ReferenceOutsideBase},
        {"a frame not where the table ends", [](DeltaTable& t) { t.entries[1].source += 1; },
         Status::FrameMisplaced},
        {"a frame of no bytes", [](DeltaTable& t) { t.entries[1].compressedSize = 0; },
         Status::FrameMisplaced},
        {"a frame larger than zstd's bound",
         [](DeltaTable& t) { t.entries[1].compressedSize = 90'000; }, Status::FrameMisplaced},
        {"a result of another size", [](DeltaTable&) {}, Status::SizeMismatch, 1},
        {"a result shorter than the entries", [](DeltaTable&) {}, Status::SizeMismatch, -1},
        {"bytes after the last frame", [](DeltaTable&) {}, Status::SizeMismatch, 0, 1},
        {"a file that ends inside the last frame", [](DeltaTable&) {}, Status::SizeMismatch, 0, -1},
    };
    for (const Case& c : cases) {
        DeltaTable table = goodTable();
        c.edit(table);
        // The size is summed after the edit, so a changed entry size does not also cause a
        // SizeMismatch. The signed step lets a change of -1 work.
        const Bytes bytes = encodeDeltaHeader(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(resultSize(table)) +
                                       c.resultSizeChange),
            table);
        const auto length = static_cast<std::uint64_t>(
            static_cast<std::int64_t>(lengthOf(goodTable())) + c.lengthChange);
        EXPECT_EQ(decode(bytes, length).status, c.expected) << c.what;
    }
}

TEST(DeltaFormat, RefusesAWrongIdentityAndMalformedBytes) {
    const DeltaTable table = goodTable();
    const Bytes good = encodeDeltaHeader(resultSize(table), table);
    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
        Status expected;
    };
    // Offsets count from the end of the bundle header: the entry count at 0, the reserved bytes at
    // 4, the result identity at 24, and a checksum 16 bytes into the first entry.
    const Case cases[] = {
        {"the result identity", [](Bytes& b) { b[kBundleHeaderSize + 24] ^= 1; },
         Status::IdentityMismatch},
        {"an entry's checksum", [](Bytes& b) { b[kBundleHeaderSize + kDeltaPrefixSize + 16] ^= 1; },
         Status::IdentityMismatch},
        {"the entry count", [](Bytes& b) { b[kBundleHeaderSize] ^= 1; }, Status::Malformed},
        {"the reserved bytes", [](Bytes& b) { b[kBundleHeaderSize + 4] = 1; }, Status::Malformed},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the damage from adding up.
        Bytes bytes = good;
        c.damage(bytes);
        EXPECT_EQ(decode(bytes, lengthOf(table)).status, c.expected) << c.what;
    }
}

TEST(DeltaFormat, AHeaderWhosePayloadCannotHoldATableIsNoBundle) {
    const DeltaTable table = goodTable();
    Bytes bytes = encodeDeltaHeader(resultSize(table), table);
    bytes[4] ^= 1;  // the payload size, no longer a whole number of entries
    BundleHeader header;
    // This calls the header decoder directly, because decode expects a valid header and the
    // refusal must come before any table is read.
    EXPECT_EQ(decodeBundleHeader(bytes, header), HeaderStatus::NotABundle);
}

}  // namespace
