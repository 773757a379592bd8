// Content-defined chunking (FastCDC style): cut points chosen by a rolling hash of the bytes
// themselves, so an insertion or a deletion moves only the cuts around it and every cut after it
// falls on the same bytes again. Delta bundles match the chunks of a new version against those of
// its base this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine::desktop {

struct ChunkSizes {
    std::uint32_t min = 0;
    std::uint32_t average = 0;  // a power of two
    std::uint32_t max = 0;
};

// Chosen by measurement on 512 MiB of a name-sorted tar of system libraries and shared data with
// about 10% changed (6.5% new bytes in replaced and inserted stretches, the rest deleted): chunks
// of 4 KiB on average left 6.6% of the new version unmatched, 16 KiB 9.2% and 64 KiB 17.6%; 2 KiB
// gained only half a point more for twice the chunks to index. The table costs little either way.
inline constexpr ChunkSizes kDefaultChunkSizes{1u << 10, 4u << 10, 16u << 10};

// The length of the chunk that starts `data`: at most sizes.max and at most data.size(), at least
// sizes.min unless data is shorter. Given fewer than sizes.max bytes, the caller must be at the
// end of its input, else a later call with more bytes could cut elsewhere. Empty data gives 0.
// Throws std::invalid_argument for sizes that do not satisfy 0 < min <= average <= max with a
// power-of-two average.
std::size_t chunkLength(std::span<const std::uint8_t> data, const ChunkSizes& sizes);

}  // namespace engine::desktop
