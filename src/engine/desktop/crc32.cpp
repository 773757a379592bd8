/*
 * Passes the CRC work to zlib; crc32_z takes a size_t length, so long spans need no splitting.
 */
#include "engine/desktop/crc32.h"

#include <zlib.h>

namespace engine::desktop {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

// The order matters: `first` covers the leading bytes, and secondLength counts the bytes behind
// `second`.
std::uint32_t crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    return static_cast<std::uint32_t>(
        ::crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

}  // namespace engine::desktop
