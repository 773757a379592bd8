#include "engine/desktop/content_chunker.h"

#include <array>
#include <bit>
#include <stdexcept>

namespace engine::desktop {
namespace {

// The gear table: one fixed pseudo-random word per byte value (splitmix64 from a fixed seed).
// It must never change, or packs of one file on two versions of the packer would cut apart.
constexpr std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (auto& entry : table) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        entry = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kGear = makeGear();

// The hash's top bits depend on the last 64 bytes (each step shifts one out), so a cut is tested
// on the top bits: a cut where the top `bits` bits are all zero. Normalised chunking: two bits
// more below the average size and two fewer above it, which gathers chunk sizes near the average.
constexpr int kNormalisation = 2;

std::size_t scan(std::span<const std::uint8_t> data, std::size_t from, std::size_t to,
                 std::uint64_t& hash, int bits) {
    const std::uint64_t limit = std::uint64_t{1} << (64 - bits);
    for (std::size_t i = from; i < to; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if (hash < limit) {
            return i + 1;
        }
    }
    return 0;
}

void check(const ChunkSizes& sizes) {
    if (sizes.min == 0 || sizes.min > sizes.average || sizes.average > sizes.max ||
        !std::has_single_bit(sizes.average) || std::countr_zero(sizes.average) <= kNormalisation) {
        throw std::invalid_argument(
            "chunk sizes must be 0 < min <= average <= max, average a "
            "power of two above 4");
    }
}

}  // namespace

std::size_t chunkLength(std::span<const std::uint8_t> data, const ChunkSizes& sizes) {
    check(sizes);
    if (data.size() <= sizes.min) {
        return data.size();
    }
    const std::size_t end = std::min<std::size_t>(data.size(), sizes.max);
    const std::size_t middle = std::min<std::size_t>(end, sizes.average);
    const int bits = std::countr_zero(sizes.average);
    // The bytes before min never decide a cut, but the hash is warmed on the 64 before it, so
    // that a cut depends only on the bytes near it.
    std::uint64_t hash = 0;
    const std::size_t warm = sizes.min >= 64 ? sizes.min - 64 : 0;
    for (std::size_t i = warm; i < sizes.min; ++i) {
        hash = (hash << 1) + kGear[data[i]];
    }
    if (const std::size_t cut = scan(data, sizes.min, middle, hash, bits + kNormalisation)) {
        return cut;
    }
    if (const std::size_t cut = scan(data, middle, end, hash, bits - kNormalisation)) {
        return cut;
    }
    return end;
}

}  // namespace engine::desktop
