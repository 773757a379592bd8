// The natural-order comparison in its two ordinal modes, inline for the library's own callers
// (Alphanumeric and Version). Callers pass stretches that lie inside their texts.
#pragma once

#include <cstdint>

#include "brisk/text/unicode.h"

namespace brisk::text::detail {

constexpr bool isDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}

inline char16_t folded(char16_t c, bool ignoreCase) noexcept {
    return ignoreCase ? toUpperInvariant(c) : c;
}

// Where the significant digits of the numeric run at at begin: leading zeros are skipped,
// except that a run of zeros alone keeps its last zero.
inline int32_t significantStart(const char16_t* s, int32_t at, int32_t stop) noexcept {
    int32_t start = at;
    while (start < stop && s[start] == u'0') {
        ++start;
    }
    return (start == stop || !isDigit(s[start])) ? start - 1 : start;
}

inline int32_t digitRunEnd(const char16_t* s, int32_t at, int32_t stop) noexcept {
    while (at < stop && isDigit(s[at])) {
        ++at;
    }
    return at;
}

// The difference of the first differing pair of digits, or 0; numbers are short, so a plain
// loop beats a wide comparison here.
inline int compareDigits(const char16_t* a, const char16_t* b, int32_t n) noexcept {
    for (int32_t k = 0; k < n; ++k) {
        if (a[k] != b[k]) {
            return static_cast<int>(a[k]) - static_cast<int>(b[k]);
        }
    }
    return 0;
}

inline int32_t textRunEnd(const char16_t* s, int32_t at, int32_t stop) noexcept {
    while (at < stop && !isDigit(s[at])) {
        ++at;
    }
    return at;
}

// The core comparison for the two ordinal modes in one pass: each text run is compared while it
// is scanned, instead of being found first and compared afterwards. It gives exactly the results
// of the chunk-by-chunk rule (compareChunks).
template <bool IgnoreCase>
int compareOrdinalRuns(const char16_t* a, int32_t l, int32_t endLeft, const char16_t* b, int32_t r,
                       int32_t endRight) noexcept {
    while (l < endLeft && r < endRight) {
        const bool leftDigit = isDigit(a[l]);
        const bool rightDigit = isDigit(b[r]);
        if (leftDigit && rightDigit) {
            // The longer run of significant digits is the larger number, else the first
            // differing digit decides.
            const int32_t ls = significantStart(a, l, endLeft);
            const int32_t rs = significantStart(b, r, endRight);
            const int32_t le = digitRunEnd(a, ls + 1, endLeft);
            const int32_t re = digitRunEnd(b, rs + 1, endRight);
            if (le - ls != re - rs) {
                return (le - ls) - (re - rs);
            }
            const int d = compareDigits(a + ls, b + rs, le - ls);
            if (d != 0) {
                return d;
            }
            l = le;
            r = re;
            continue;
        }
        if (leftDigit != rightDigit) {
            // A digit against a non-digit: the first pair differs in every ordinal mode.
            return static_cast<int>(folded(a[l], IgnoreCase)) -
                   static_cast<int>(folded(b[r], IgnoreCase));
        }
        int32_t i = 0;
        while (l + i < endLeft && r + i < endRight) {
            const char16_t x = a[l + i];
            const char16_t y = b[r + i];
            if (isDigit(x) || isDigit(y)) {
                break;
            }
            if (x != y) {
                const int d = static_cast<int>(folded(x, IgnoreCase)) -
                              static_cast<int>(folded(y, IgnoreCase));
                if (d != 0) {
                    return d;
                }
            }
            ++i;
        }
        const bool leftEnded = l + i == endLeft || isDigit(a[l + i]);
        const bool rightEnded = r + i == endRight || isDigit(b[r + i]);
        if (!leftEnded) {
            return (textRunEnd(a, l + i, endLeft) - l) - i;
        }
        if (!rightEnded) {
            return i - (textRunEnd(b, r + i, endRight) - r);
        }
        l += i;
        r += i;
    }
    return r == endRight ? endLeft - l : r - endRight;
}

}  // namespace brisk::text::detail
