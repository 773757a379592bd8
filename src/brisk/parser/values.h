// The small value types that two of the lexer's readers give: a size and a colour. They mirror
// the engine's own types so that the parser does not depend on the engine.
#pragma once

#include <cstdint>

namespace brisk::parser {

// An integer 2-vector, as `640x480` is read.
struct Vector2Int {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const Vector2Int&, const Vector2Int&) = default;
};

// A colour of four components from 0 to 1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace brisk::parser
