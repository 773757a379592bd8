// The rich-text styles open while a string or free text is translated; used as a bit set.
#pragma once

#include <cstdint>

namespace brisk::parser {

enum class TextStyle : std::int32_t {
    Normal = 0,
    Italic = 1,
    Bold = 2,
    StrikeThrough = 4,
    UnderLine = 8,
    UpperCase = 16,
    SmallCaps = 32,
    Translated = 512,
    // Raw markup: `<` passes through unprotected.
    Parse = INT32_MIN,
    // Plain text: no markup at all, only the character escapes.
    SimpleText = -1,
};

constexpr TextStyle operator|(TextStyle a, TextStyle b) {
    return static_cast<TextStyle>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr TextStyle operator&(TextStyle a, TextStyle b) {
    return static_cast<TextStyle>(static_cast<std::int32_t>(a) & static_cast<std::int32_t>(b));
}
constexpr TextStyle operator^(TextStyle a, TextStyle b) {
    return static_cast<TextStyle>(static_cast<std::int32_t>(a) ^ static_cast<std::int32_t>(b));
}
constexpr TextStyle operator~(TextStyle a) {
    return static_cast<TextStyle>(~static_cast<std::int32_t>(a));
}
constexpr TextStyle& operator|=(TextStyle& a, TextStyle b) {
    return a = a | b;
}
constexpr TextStyle& operator&=(TextStyle& a, TextStyle b) {
    return a = a & b;
}
constexpr TextStyle& operator^=(TextStyle& a, TextStyle b) {
    return a = a ^ b;
}

constexpr bool hasStyle(TextStyle style, TextStyle bits) {
    return (style & bits) != TextStyle::Normal;
}

}  // namespace brisk::parser
