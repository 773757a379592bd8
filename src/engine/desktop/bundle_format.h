// The packaged bundle: a standard zstd stream whose first frame is a skippable frame holding a
// small header, followed by zstd frames written with the content checksum. Any zstd decoder
// (`zstd -d`) unpacks it; the header lets the engine recognise it and know the size up front.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace engine::desktop {

struct BundleHeader {
    std::uint32_t formatVersion = 0;
    std::uint64_t uncompressedSize = 0;
};

inline constexpr std::uint32_t kBundleFormatVersion = 1;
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

enum class HeaderStatus { Valid, NotABundle, UnsupportedVersion };

std::array<std::uint8_t, kBundleHeaderSize> encodeBundleHeader(const BundleHeader& header);
// Reads the header from the first bytes of a file (fewer than kBundleHeaderSize: not a bundle).
HeaderStatus decodeBundleHeader(std::span<const std::uint8_t> bytes, BundleHeader& header);

struct PackOptions {
    int level = 3;
    // 0 lets the packer pick worker threads for compression; 1 compresses on the calling thread.
    int workers = 0;
};

// Called now and then with the source bytes consumed so far and the source's size.
using PackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Packs the file `source` into the packaged bundle `destination` (created or replaced). Throws
// std::system_error naming the file that failed.
void packBundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                const PackOptions& options = {}, const PackProgress& progress = {});

}  // namespace engine::desktop
