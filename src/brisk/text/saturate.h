// Positions worked out in 64 bits are cut to the 32-bit range that texts and lists index with.
#pragma once

#include <algorithm>
#include <cstdint>

namespace brisk::text::detail {

constexpr int32_t saturate(int64_t position) noexcept {
    return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
}

}  // namespace brisk::text::detail
