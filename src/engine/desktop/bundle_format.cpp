/*
 * Writes and reads a bundle's fixed header and the frame tables of its two framed layouts, with
 * numbers in little-endian order. An encoder sizes the table first, because the header's payload
 * field counts it, then appends the entries. Reading runs in two steps: decodeBundleHeader checks
 * the fixed bytes and sets tableBytes, then the caller passes that header and exactly that many
 * table bytes to decodeAnyFrameTable, which picks the decoder by format version. Nothing is kept
 * between calls. A table decoder that returns false may leave the caller's table partly filled, so
 * its contents count only after true.
 */
#include "engine/desktop/bundle_format.h"

#include <zstd.h>

#include <algorithm>
#include <vector>

#include "engine/desktop/delta_format.h"
#include "engine/desktop/little_endian.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

// A frame table: the frame size and the frame count (4 + 4 bytes), then per frame its offset,
// compressed size and decompressed size (8 + 4 + 4 bytes).
constexpr std::size_t kTablePrefixSize = 8;
constexpr std::size_t kFrameEntrySize = 16;
// What a frame may hold beyond zstd's bound of its data: the frame header and the checksum.
constexpr std::size_t kMaxFrameOverhead = 32;
// A content table: the frame count and 4 reserved bytes (4 + 4), the identity (8), then per frame
// its offset, compressed size, decompressed size, output offset and checksum (8 + 4 + 4 + 8 + 8).
constexpr std::size_t kContentPrefixSize = 16;
constexpr std::size_t kContentEntrySize = 32;

// Rounds up without adding first: a size near 2^64 would wrap to a count of 0.
std::uint64_t frameCount(std::uint64_t uncompressedSize, std::uint32_t frameSize) {
    // 2,500 bytes in frames of 1,000 give 2 + 1 = 3, 2,000 give 2, and 0 give 0. A frame size of 0
    // would divide by zero, so callers must rule it out first.
    return uncompressedSize / frameSize + (uncompressedSize % frameSize != 0 ? 1 : 0);
}

}  // namespace

std::array<std::uint8_t, kBundleHeaderSize> encodeBundleHeader(const BundleHeader& header) {
    std::array<std::uint8_t, kBundleHeaderSize> bytes{};
    putLe(bytes.data(), kSkippableFrameMagic, 4);
    // A zstd skippable frame's size field counts what follows its first 8 bytes. Including the
    // table lets a zstd decoder step over header and table together to the first compressed frame.
    putLe(bytes.data() + 4, kBundleHeaderPayloadSize + header.tableBytes, 4);
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8);
    putLe(bytes.data() + 12, header.formatVersion, 4);
    putLe(bytes.data() + 16, header.uncompressedSize, 8);
    return bytes;
}

// Depends on sizes alone, so the position of the first compressed frame is known before anything
// is compressed. For 2,500 bytes in frames of 1,000, the table takes 8 + 3 * 16 = 56 bytes after
// the fixed header.
std::size_t framedHeaderSize(std::uint64_t uncompressedSize, std::uint32_t frameSize) {
    return kBundleHeaderSize + kTablePrefixSize +
           kFrameEntrySize * static_cast<std::size_t>(frameCount(uncompressedSize, frameSize));
}

// Entries are written as given, unchecked: offsets must count from the bundle's start and leave no
// gaps, or decodeFrameTable refuses the result. Output offsets and checksums have no place in this
// layout.
std::vector<std::uint8_t> encodeFramedHeader(std::uint64_t uncompressedSize,
                                             const FrameTable& table) {
    const std::size_t tableBytes = kTablePrefixSize + kFrameEntrySize * table.frames.size();
    const auto fixed = encodeBundleHeader(
        {kFramedFormatVersion, uncompressedSize, static_cast<std::uint32_t>(tableBytes)});
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    bytes.resize(kBundleHeaderSize + tableBytes);
    std::uint8_t* out = bytes.data() + kBundleHeaderSize;
    putLe(out, table.frameSize, 4);
    putLe(out + 4, table.frames.size(), 4);
    out += kTablePrefixSize;
    for (const FrameEntry& frame : table.frames) {
        putLe(out, frame.offset, 8);
        putLe(out + 8, frame.compressedSize, 4);
        putLe(out + 12, frame.size, 4);
        out += kFrameEntrySize;
    }
    return bytes;
}

// Covers what the frames decompress to, not their compressed offsets and sizes, so recompressing
// the same frames leaves the identity unchanged. The order and widths of the hashed fields belong
// to the format: changing them would make decodeContentTable refuse bundles already written.
std::uint64_t contentIdentity(std::uint64_t uncompressedSize,
                              const std::vector<FrameEntry>& frames) {
    FrameHasher hasher;
    std::array<std::uint8_t, 20> fields{};
    putLe(fields.data(), uncompressedSize, 8);
    // Only the first 8 bytes are filled here; the loop then reuses the array with all 20 (8 + 4 +
    // 8) for each frame.
    hasher.update({fields.data(), 8});
    for (const FrameEntry& frame : frames) {
        putLe(fields.data(), frame.outputOffset, 8);
        putLe(fields.data() + 8, frame.size, 4);
        putLe(fields.data() + 12, frame.checksum, 8);
        hasher.update(fields);
    }
    return hasher.digest();
}

std::size_t contentHeaderSize(std::size_t frameCount) {
    return kBundleHeaderSize + kContentPrefixSize + kContentEntrySize * frameCount;
}

std::vector<std::uint8_t> encodeContentHeader(std::uint64_t uncompressedSize,
                                              const FrameTable& table) {
    const std::size_t tableBytes = contentHeaderSize(table.frames.size()) - kBundleHeaderSize;
    const auto fixed = encodeBundleHeader(
        {kContentFormatVersion, uncompressedSize, static_cast<std::uint32_t>(tableBytes)});
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    bytes.resize(kBundleHeaderSize + tableBytes);
    std::uint8_t* out = bytes.data() + kBundleHeaderSize;
    // The resize filled the table with zeros, so the reserved bytes at out + 4 are stored as 0
    // without a write of their own.
    putLe(out, table.frames.size(), 4);
    putLe(out + 8, contentIdentity(uncompressedSize, table.frames), 8);
    out += kContentPrefixSize;
    for (const FrameEntry& frame : table.frames) {
        putLe(out, frame.offset, 8);
        putLe(out + 8, frame.compressedSize, 4);
        putLe(out + 12, frame.size, 4);
        putLe(out + 16, frame.outputOffset, 8);
        putLe(out + 24, frame.checksum, 8);
        out += kContentEntrySize;
    }
    return bytes;
}

// The length test comes first because the reads after it rely on it. `header` is left untouched
// unless both magics match; after that its version and size are set even when the result is not
// Valid.
HeaderStatus decodeBundleHeader(std::span<const std::uint8_t> bytes, BundleHeader& header) {
    if (bytes.size() < kBundleHeaderSize || getLe(bytes.data(), 4) != kSkippableFrameMagic ||
        !std::equal(kBundleMagic.begin(), kBundleMagic.end(), bytes.begin() + 8)) {
        return HeaderStatus::NotABundle;
    }
    const std::uint64_t payload = getLe(bytes.data() + 4, 4);
    header.formatVersion = static_cast<std::uint32_t>(getLe(bytes.data() + 12, 4));
    header.uncompressedSize = getLe(bytes.data() + 16, 8);
    // Stays 0 for a single-stream bundle and for a refused one, so a reused header can't carry
    // over an older table size.
    header.tableBytes = 0;
    switch (header.formatVersion) {
        case kBundleFormatVersion:
            return payload == kBundleHeaderPayloadSize ? HeaderStatus::Valid
                                                       : HeaderStatus::NotABundle;
        case kFramedFormatVersion:
            // The minimum is tested first, as the unsigned subtraction below would wrap on a
            // smaller payload. A 56-byte table leaves 48 after its prefix, three whole entries; a
            // 60-byte one leaves 52, which is no multiple of 16, and is refused.
            if (payload < kBundleHeaderPayloadSize + kTablePrefixSize ||
                (payload - kBundleHeaderPayloadSize - kTablePrefixSize) % kFrameEntrySize != 0) {
                return HeaderStatus::NotABundle;
            }
            header.tableBytes = static_cast<std::uint32_t>(payload - kBundleHeaderPayloadSize);
            return HeaderStatus::Valid;
        case kContentFormatVersion:
            if (payload < kBundleHeaderPayloadSize + kContentPrefixSize ||
                (payload - kBundleHeaderPayloadSize - kContentPrefixSize) % kContentEntrySize !=
                    0) {
                return HeaderStatus::NotABundle;
            }
            header.tableBytes = static_cast<std::uint32_t>(payload - kBundleHeaderPayloadSize);
            return HeaderStatus::Valid;
        case kDeltaFormatVersion:
            if (payload < kBundleHeaderPayloadSize + kDeltaPrefixSize ||
                (payload - kBundleHeaderPayloadSize - kDeltaPrefixSize) % kDeltaEntrySize != 0) {
                return HeaderStatus::NotABundle;
            }
            header.tableBytes = static_cast<std::uint32_t>(payload - kBundleHeaderPayloadSize);
            return HeaderStatus::Valid;
        // The payload of an unknown version isn't judged, since its layout can't be known; the
        // caller can tell this case from a file that is no bundle.
        default:
            return HeaderStatus::UnsupportedVersion;
    }
}

bool decodeFrameTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                      std::uint64_t bundleLength, FrameTable& table) {
    if (bytes.size() != header.tableBytes || bytes.size() < kTablePrefixSize ||
        bytes.size() > kMaxFrameTableBytes) {
        return false;
    }
    table.frameSize = static_cast<std::uint32_t>(getLe(bytes.data(), 4));
    const std::uint64_t count = getLe(bytes.data() + 4, 4);
    // The zero test must precede frameCount, which divides by the frame size. Tying the count to
    // the bytes actually supplied also bounds the resize below.
    if (table.frameSize == 0 || table.frameSize > kMaxFrameSize ||
        count != frameCount(header.uncompressedSize, table.frameSize) ||
        bytes.size() != kTablePrefixSize + kFrameEntrySize * count) {
        return false;
    }
    table.frames.resize(static_cast<std::size_t>(count));
    std::uint64_t expectedOffset = kBundleHeaderSize + bytes.size();
    std::uint64_t remaining = header.uncompressedSize;
    const std::uint8_t* in = bytes.data() + kTablePrefixSize;
    for (FrameEntry& frame : table.frames) {
        frame.offset = getLe(in, 8);
        frame.compressedSize = static_cast<std::uint32_t>(getLe(in + 8, 4));
        frame.size = static_cast<std::uint32_t>(getLe(in + 12, 4));
        in += kFrameEntrySize;
        // Every frame is full except perhaps the last: 2,500 bytes in frames of 1,000 must read
        // 1,000, 1,000, 500. Since a size equals the minimum with `remaining`, the subtraction
        // below can't wrap.
        if (frame.offset != expectedOffset || frame.compressedSize == 0 ||
            frame.size != std::min<std::uint64_t>(table.frameSize, remaining) ||
            frame.compressedSize > ZSTD_compressBound(frame.size) + kMaxFrameOverhead) {
            return false;
        }
        expectedOffset += frame.compressedSize;
        remaining -= frame.size;
    }
    // A bundle cut short, or with bytes after its last frame, fails the length comparison.
    return remaining == 0 && expectedOffset == bundleLength;
}

namespace {

// Frames lie back to back from the header's end to the bundle's end, and their bytes back to back
// from the output's start to its end, each within the limits that bound extraction's memory.
bool decodeContentTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                        std::uint64_t bundleLength, FrameTable& table) {
    if (bytes.size() != header.tableBytes || bytes.size() < kContentPrefixSize ||
        bytes.size() > kMaxFrameTableBytes) {
        return false;
    }
    const std::uint64_t count = getLe(bytes.data(), 4);
    // The count comes from 4 bytes but is held in 64 bits, so the product can't overflow, and the
    // resize never exceeds what the supplied bytes describe.
    if (bytes.size() != kContentPrefixSize + kContentEntrySize * count) {
        return false;
    }
    // Frames of this layout may differ in size, so there is no common one; positions come from
    // each entry's outputOffset.
    table.frameSize = 0;
    table.checksummed = true;
    table.identity = getLe(bytes.data() + 8, 8);
    table.frames.resize(static_cast<std::size_t>(count));
    std::uint64_t expectedOffset = kBundleHeaderSize + bytes.size();
    std::uint64_t expectedOutput = 0;
    const std::uint8_t* in = bytes.data() + kContentPrefixSize;
    for (FrameEntry& frame : table.frames) {
        frame.offset = getLe(in, 8);
        frame.compressedSize = static_cast<std::uint32_t>(getLe(in + 8, 4));
        frame.size = static_cast<std::uint32_t>(getLe(in + 12, 4));
        frame.outputOffset = getLe(in + 16, 8);
        frame.checksum = getLe(in + 24, 8);
        in += kContentEntrySize;
        if (frame.offset != expectedOffset || frame.compressedSize == 0 || frame.size == 0 ||
            frame.size > kMaxFrameSize || frame.outputOffset != expectedOutput ||
            frame.compressedSize > ZSTD_compressBound(frame.size) + kMaxFrameOverhead) {
            return false;
        }
        expectedOffset += frame.compressedSize;
        expectedOutput += frame.size;
    }
    // The identity is recomputed from the decoded entries, so a stored one that disagrees with
    // their sizes, output offsets or checksums is refused.
    return expectedOffset == bundleLength && expectedOutput == header.uncompressedSize &&
           table.identity == contentIdentity(header.uncompressedSize, table.frames);
}

}  // namespace

// Any version other than the content one is read as the fixed-size layout, so callers must handle
// delta bundles before coming here.
bool decodeAnyFrameTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                         std::uint64_t bundleLength, FrameTable& table) {
    if (header.formatVersion == kContentFormatVersion) {
        return decodeContentTable(bytes, header, bundleLength, table);
    }
    if (!decodeFrameTable(bytes, header, bundleLength, table)) {
        return false;
    }
    table.checksummed = false;
    table.identity = 0;
    for (std::size_t i = 0; i < table.frames.size(); ++i) {
        // Widened before multiplying, so the product can't wrap where size_t has 32 bits: frame
        // 5,000 of 1,048,576 bytes starts at 5,242,880,000, beyond 2^32.
        table.frames[i].outputOffset = std::uint64_t{table.frameSize} * i;
    }
    return true;
}

}  // namespace engine::desktop
