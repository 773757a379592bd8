// CRC-32 (IEEE 802.3, as zlib computes it), for the optional expected checksum of a recompression.
#pragma once

#include <cstdint>
#include <span>

namespace engine::desktop {

// Continues a CRC over more bytes; start with crc 0.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace engine::desktop
