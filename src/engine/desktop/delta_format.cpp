/*
 * Turns a delta's entry table into bytes and back, and refuses a table that does not hold
 * together. Writing fills a zeroed header at fixed offsets and derives the result's identity from
 * the entries. Reading first proves that the byte count matches the entry count, then walks the
 * entries with two running positions, one in the output and one in the bundle, so each entry is
 * judged against where those before it ended. The totals and the identity come last, since they
 * need the whole walk.
 */
#include "engine/desktop/delta_format.h"

#include <zstd.h>

#include <algorithm>

#include "engine/desktop/little_endian.h"

namespace engine::desktop {
namespace {

// What a frame may hold beyond zstd's bound of its data: the frame header and the checksum.
constexpr std::size_t kMaxFrameOverhead = 32;

// The offsets are the on-disk layout and fill all 48 bytes without padding. decodeEntry reads the
// same ones, so a change here has to be made there and in kDeltaEntrySize too.
void encodeEntry(std::uint8_t* out, const DeltaEntry& entry) {
    putLe(out, static_cast<std::uint32_t>(entry.kind), 4);
    putLe(out + 4, entry.size, 4);
    putLe(out + 8, entry.outputOffset, 8);
    putLe(out + 16, entry.checksum, 8);
    putLe(out + 24, entry.source, 8);
    putLe(out + 32, entry.compressedSize, 4);
    putLe(out + 36, entry.referenceSize, 4);
    putLe(out + 40, entry.referenceOffset, 8);
}

// Fills `entry` even when it returns false. The kind is tested as the raw number, so an unknown
// value is refused after the cast.
bool decodeEntry(const std::uint8_t* in, DeltaEntry& entry) {
    const std::uint64_t kind = getLe(in, 4);
    entry.kind = static_cast<DeltaEntryKind>(kind);
    entry.size = static_cast<std::uint32_t>(getLe(in + 4, 4));
    entry.outputOffset = getLe(in + 8, 8);
    entry.checksum = getLe(in + 16, 8);
    entry.source = getLe(in + 24, 8);
    entry.compressedSize = static_cast<std::uint32_t>(getLe(in + 32, 4));
    entry.referenceSize = static_cast<std::uint32_t>(getLe(in + 36, 4));
    entry.referenceOffset = getLe(in + 40, 8);
    if (kind == static_cast<std::uint32_t>(DeltaEntryKind::Copy)) {
        // A copy has no frame and no reference.
        return entry.compressedSize == 0 && entry.referenceSize == 0 && entry.referenceOffset == 0;
    }
    // No reference has one encoding, size 0 with offset 0; a lone offset is refused.
    return kind == static_cast<std::uint32_t>(DeltaEntryKind::Frame) &&
           (entry.referenceSize != 0 || entry.referenceOffset == 0);
}

// [offset, offset + size) inside [0, limit), computed without forming a sum that can wrap.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    // With limit 100, offset 90 and size 20 fail as 20 > 10; an offset of 101 fails before the
    // subtraction could wrap.
    return offset <= limit && size <= limit - offset;
}

// Checks one entry against where the entries before it ended, in the output and in the bundle.
DeltaTableStatus checkEntry(const DeltaEntry& entry, const DeltaTable& table,
                            std::uint64_t expectedOutput, std::uint64_t expectedFrame) {
    if (entry.size == 0 || entry.size > kMaxFrameSize) {
        return DeltaTableStatus::EmptyOrOversized;
    }
    if (entry.outputOffset != expectedOutput) {
        return DeltaTableStatus::OutputOutOfOrder;
    }
    if (entry.kind == DeltaEntryKind::Copy) {
        return inside(entry.source, entry.size, table.baseSize) ? DeltaTableStatus::Valid
                                                                : DeltaTableStatus::CopyOutsideBase;
    }
    // A frame without a reference passes here, as decodeEntry has made its offset 0 and an empty
    // range at 0 lies inside any base.
    if (entry.referenceSize > kMaxReferenceSize ||
        !inside(entry.referenceOffset, entry.referenceSize, table.baseSize)) {
        return DeltaTableStatus::ReferenceOutsideBase;
    }
    if (entry.source != expectedFrame || entry.compressedSize == 0 ||
        entry.compressedSize > ZSTD_compressBound(entry.size) + kMaxFrameOverhead) {
        return DeltaTableStatus::FrameMisplaced;
    }
    return DeltaTableStatus::Valid;
}

}  // namespace

// Only size, output offset and checksum are carried over, so the identity does not depend on
// whether a stretch was copied or compressed, only on how the result is cut and what it holds.
std::vector<FrameEntry> resultFrames(const DeltaTable& table) {
    std::vector<FrameEntry> frames;
    frames.reserve(table.entries.size());
    for (const DeltaEntry& entry : table.entries) {
        frames.push_back({0, 0, entry.size, entry.outputOffset, entry.checksum});
    }
    return frames;
}

std::size_t deltaHeaderSize(std::size_t entryCount) {
    return kBundleHeaderSize + kDeltaPrefixSize + kDeltaEntrySize * entryCount;
}

std::vector<std::uint8_t> encodeDeltaHeader(std::uint64_t resultSize, const DeltaTable& table) {
    const std::size_t tableBytes = deltaHeaderSize(table.entries.size()) - kBundleHeaderSize;
    const auto fixed = encodeBundleHeader(
        {kDeltaFormatVersion, resultSize, static_cast<std::uint32_t>(tableBytes)});
    // The zero fill matters: the 4 bytes after the count are never written below, and
    // decodeDeltaTable refuses a table where they are not 0.
    std::vector<std::uint8_t> bytes(kBundleHeaderSize + tableBytes);
    std::copy(fixed.begin(), fixed.end(), bytes.begin());
    std::uint8_t* out = bytes.data() + kBundleHeaderSize;
    putLe(out, table.entries.size(), 4);
    putLe(out + 8, table.baseSize, 8);
    putLe(out + 16, table.baseIdentity, 8);
    putLe(out + 24, contentIdentity(resultSize, resultFrames(table)), 8);
    out += kDeltaPrefixSize;
    for (const DeltaEntry& entry : table.entries) {
        encodeEntry(out, entry);
        out += kDeltaEntrySize;
    }
    return bytes;
}

// On any status but Valid, `table` may be left partly filled.
DeltaTableStatus decodeDeltaTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                                  std::uint64_t bundleLength, DeltaTable& table) {
    if (bytes.size() != header.tableBytes || bytes.size() < kDeltaPrefixSize ||
        bytes.size() > kMaxFrameTableBytes) {
        return DeltaTableStatus::Malformed;
    }
    const std::uint64_t count = getLe(bytes.data(), 4);
    // Ties the count to the bytes at hand before the resize below, so a large count cannot cause a
    // large allocation: 1000 entries need exactly 32 + 48000 bytes.
    if (bytes.size() != kDeltaPrefixSize + kDeltaEntrySize * count ||
        getLe(bytes.data() + 4, 4) != 0) {
        return DeltaTableStatus::Malformed;
    }
    // Set before the loop, because checkEntry bounds copies and references by table.baseSize.
    table.baseSize = getLe(bytes.data() + 8, 8);
    table.baseIdentity = getLe(bytes.data() + 16, 8);
    table.resultIdentity = getLe(bytes.data() + 24, 8);
    table.entries.resize(static_cast<std::size_t>(count));
    std::uint64_t output = 0;
    std::uint64_t frames = kBundleHeaderSize + bytes.size();
    const std::uint8_t* in = bytes.data() + kDeltaPrefixSize;
    for (DeltaEntry& entry : table.entries) {
        if (!decodeEntry(in, entry)) {
            return DeltaTableStatus::Malformed;
        }
        in += kDeltaEntrySize;
        if (const DeltaTableStatus status = checkEntry(entry, table, output, frames);
            status != DeltaTableStatus::Valid) {
            return status;
        }
        output += entry.size;
        // A copy takes no room in the bundle: a copy of 100 bytes, then a frame of 50 packed into
        // 20, move `output` by 150 and `frames` by 20.
        frames += entry.kind == DeltaEntryKind::Frame ? entry.compressedSize : 0;
    }
    // Bytes after the last frame are refused as well as missing ones.
    if (output != header.uncompressedSize || frames != bundleLength) {
        return DeltaTableStatus::SizeMismatch;
    }
    return table.resultIdentity == contentIdentity(header.uncompressedSize, resultFrames(table))
               ? DeltaTableStatus::Valid
               : DeltaTableStatus::IdentityMismatch;
}

}  // namespace engine::desktop
