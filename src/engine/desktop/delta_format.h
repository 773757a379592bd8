// The delta bundle: an update of one bundle that ships only what changed. It is still a packaged
// bundle (a skippable frame with the header and a table, then zstd frames), but its table lists
// the new file as a run of entries, each either a range of the base (the installed file of the
// version it updates) to copy or a zstd frame of new bytes, so `zstd -d` of a delta gives only the
// new bytes back to back, never the new file. Applying one needs the base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/desktop/bundle_format.h"

namespace engine::desktop {

// A delta bundle; the header's uncompressed size is the size of the result.
inline constexpr std::uint32_t kDeltaFormatVersion = 4;
// The table: the entry count and 4 reserved bytes (4 + 4), the base's size and identity, the
// result's identity (8 + 8 + 8), then the entries.
inline constexpr std::size_t kDeltaPrefixSize = 32;
// An entry: kind, output size, output offset, checksum, source offset, compressed size, reference
// size and reference offset (4 + 4 + 8 + 8 + 8 + 4 + 4 + 8).
inline constexpr std::size_t kDeltaEntrySize = 48;
// A frame may name up to this many bytes of the base as its reference (zstd's prefix), which
// together with a frame of kMaxFrameSize stays within the window extraction accepts.
inline constexpr std::uint32_t kMaxReferenceSize = std::uint32_t{8} << 20;

enum class DeltaEntryKind : std::uint32_t { Copy = 0, Frame = 1 };

// One stretch of the result, [outputOffset, outputOffset + size). Its checksum is of those output
// bytes, so for a copy also of the base range it reads; the entries are the result's frames, and
// the result's identity is that of a content table of them (bundle_format.h).
struct DeltaEntry {
    DeltaEntryKind kind = DeltaEntryKind::Copy;
    std::uint32_t size = 0;
    std::uint64_t outputOffset = 0;
    std::uint64_t checksum = 0;
    // A copy: where the range starts in the base. A frame: where it lies in the bundle.
    std::uint64_t source = 0;
    std::uint32_t compressedSize = 0;  // a frame's; 0 for a copy
    // The base's bytes a frame was compressed against (zstd's reference prefix); size 0: none.
    std::uint32_t referenceSize = 0;
    std::uint64_t referenceOffset = 0;
};

struct DeltaTable {
    // The base: its size and its identity as a content table of its bytes hashed in pieces of
    // engine::kHashedPieceSize would give (engine/content_identity.h), which is what the manifest
    // of an installed file holds and what reading the file gives.
    std::uint64_t baseSize = 0;
    std::uint64_t baseIdentity = 0;
    std::uint64_t resultIdentity = 0;  // of the entries, as contentIdentity() computes it
    std::vector<DeltaEntry> entries;
};

// Why a table is refused; each names the first fault found.
enum class DeltaTableStatus {
    Valid,
    Malformed,             // sizes that do not hold the count, reserved bytes set, unknown kind
    EmptyOrOversized,      // an entry of 0 bytes or above kMaxFrameSize
    OutputOutOfOrder,      // entries not back to back in the output from 0 (a gap, an overlap)
    CopyOutsideBase,       // a copy range not inside the base, or one whose end wraps
    ReferenceOutsideBase,  // a reference not inside the base, or above kMaxReferenceSize
    FrameMisplaced,        // frames not back to back from the table's end, or too large
    SizeMismatch,          // the entries do not add up to the result, or the frames to the file
    IdentityMismatch,      // the result's identity is not that of the entries
};

// The result's frames as a content table lists them, for its identity and the manifest.
std::vector<FrameEntry> resultFrames(const DeltaTable& table);
// The byte count of a delta header listing this many entries.
std::size_t deltaHeaderSize(std::size_t entryCount);
// The whole header of a delta bundle whose result has this size; the table's result identity is
// computed from its entries, not taken from it.
std::vector<std::uint8_t> encodeDeltaHeader(std::uint64_t resultSize, const DeltaTable& table);
// Reads a delta header's table (the header.tableBytes bytes after the first kBundleHeaderSize)
// and checks that it holds together with the header and the bundle's length.
DeltaTableStatus decodeDeltaTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                                  std::uint64_t bundleLength, DeltaTable& table);

}  // namespace engine::desktop
