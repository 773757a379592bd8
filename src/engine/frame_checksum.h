// The checksum of a frame's decompressed bytes, which the frame table of a bundle, the manifest
// of the installed game, resume and verify all compare.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

// XXH3-64 (libxxhash): it runs at memory speed (tens of GB/s with SIMD), far faster than any
// disk, so checking every frame costs only the read; 64 bits make an accidental match of damaged
// bytes (zeros after a power loss, a flipped bit) as good as impossible. It is not meant to
// resist forgery: a package is trusted by whoever installs it, and the bundle's CRC and zstd's
// own checksums stay.
std::uint64_t frameChecksum(std::span<const std::uint8_t> bytes);

// The same checksum taken over pieces fed in order.
class FrameHasher {
public:
    FrameHasher();
    ~FrameHasher();
    FrameHasher(const FrameHasher&) = delete;
    FrameHasher& operator=(const FrameHasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    std::uint64_t digest() const;

private:
    void* m_state;
};

}  // namespace engine
