// Little-endian fields of the bundle formats, as the fuzz models read them: byte by byte, apart
// from the engine's own readers.
#pragma once

#include <cstdint>

namespace fuzz {

inline std::uint64_t readLe(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

}  // namespace fuzz
