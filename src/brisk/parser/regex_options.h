// The option letters of a regular-expression literal (`/x/im`), as a bit set.
#pragma once

#include <cstdint>

namespace brisk::parser {

enum class RegexOptions : std::int32_t {
    None = 0,
    IgnoreCase = 1,
    Multiline = 2,
    Singleline = 16,
};

constexpr RegexOptions operator|(RegexOptions a, RegexOptions b) {
    return static_cast<RegexOptions>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr RegexOptions operator&(RegexOptions a, RegexOptions b) {
    return static_cast<RegexOptions>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr RegexOptions& operator|=(RegexOptions& a, RegexOptions b) {
    return a = a | b;
}

}  // namespace brisk::parser
