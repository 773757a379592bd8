// The packaged bundle: a standard zstd stream whose first frame is a skippable frame holding a
// small header, followed by zstd frames written with the content checksum. Any zstd decoder
// (`zstd -d`) unpacks it; the header lets the engine recognise it and know the size up front,
// and in a framed bundle also where each independent frame lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::desktop {

struct BundleHeader {
    std::uint32_t formatVersion = 0;
    std::uint64_t uncompressedSize = 0;
    // A framed bundle's frame table follows the header's first kBundleHeaderSize bytes and takes
    // this many; 0 for a bundle of one stream.
    std::uint32_t tableBytes = 0;
};

// One zstd stream after the header.
inline constexpr std::uint32_t kBundleFormatVersion = 1;
// Independent zstd frames of one fixed decompressed size (the last may be shorter), listed in a
// frame table inside the header's skippable frame, so that they can be decompressed side by side.
inline constexpr std::uint32_t kFramedFormatVersion = 2;
// Skippable frame magic (zstd reserves 0x184D2A50..5F) and the frame's payload size.
inline constexpr std::uint32_t kSkippableFrameMagic = 0x184D2A5B;
inline constexpr std::uint32_t kBundleHeaderPayloadSize = 16;
// Skippable frame: magic and payload size (4 + 4 bytes), then the payload.
inline constexpr std::size_t kBundleHeaderSize = 8 + kBundleHeaderPayloadSize;
// The payload opens with these bytes, so other skippable frames are not taken for a bundle.
inline constexpr std::array<std::uint8_t, 4> kBundleMagic{'G', 'I', 'B', 'N'};
// Frames that need a larger window are refused, which bounds the memory of extraction no matter
// what a file claims. The packer stays below it.
inline constexpr int kMaxWindowLog = 24;
inline constexpr int kPackerMaxWindowLog = 23;

// The frame size the packer uses: large enough that cutting the data costs little compression,
// small enough that a frame per worker in flight stays a few MiB.
inline constexpr std::uint32_t kDefaultFrameSize = std::uint32_t{2} << 20;
// Larger frames (and larger tables) are refused, which bounds an extraction's memory per frame.
inline constexpr std::uint32_t kMaxFrameSize = std::uint32_t{16} << 20;
inline constexpr std::uint32_t kMaxFrameTableBytes = std::uint32_t{16} << 20;

// Where one frame lies in the bundle and what it holds.
struct FrameEntry {
    std::uint64_t offset = 0;  // from the bundle's first byte
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;  // decompressed
};

// Frame i's bytes go to i * frameSize in the output.
struct FrameTable {
    std::uint32_t frameSize = 0;
    std::vector<FrameEntry> frames;
};

enum class HeaderStatus { Valid, NotABundle, UnsupportedVersion };

std::array<std::uint8_t, kBundleHeaderSize> encodeBundleHeader(const BundleHeader& header);
// A framed bundle's whole header: the skippable frame with the size, the frame size and the table.
std::vector<std::uint8_t> encodeFramedHeader(std::uint64_t uncompressedSize,
                                             const FrameTable& table);
// The byte count of a framed header for a bundle of this size.
std::size_t framedHeaderSize(std::uint64_t uncompressedSize, std::uint32_t frameSize);
// Reads the header from the first bytes of a file (fewer than kBundleHeaderSize: not a bundle).
HeaderStatus decodeBundleHeader(std::span<const std::uint8_t> bytes, BundleHeader& header);
// Reads a framed header's table (the header.tableBytes bytes after the first kBundleHeaderSize)
// and checks it against the header and the bundle's length: frames of the table's frame size
// that add up to the uncompressed size, lying back to back from the header's end to the
// bundle's end. False when it does not hold together.
bool decodeFrameTable(std::span<const std::uint8_t> bytes, const BundleHeader& header,
                      std::uint64_t bundleLength, FrameTable& table);

}  // namespace engine::desktop

// The packer moved to its own header; those that still look for it here find it.
#include "engine/desktop/bundle_packer.h"  // IWYU pragma: export
