// CRC-32 (IEEE 802.3) of zlib, for the optional expected checksum of a recompression.
#pragma once

#include <cstdint>
#include <span>

namespace engine::desktop {

// Continues a CRC over more bytes; start with crc 0.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
// The CRC of two pieces one after the other, from the CRC of each and the second's length, so
// that pieces checked on different threads give the CRC of the whole.
std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

}  // namespace engine::desktop
