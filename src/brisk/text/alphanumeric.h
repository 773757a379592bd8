// Alphanumeric: natural-order comparison of texts, where each run of decimal digits compares by
// its numeric value (without converting it, so numbers of any length work) and every other run
// compares as text under the chosen mode.
#pragma once

#include <cstdint>

#include "brisk/text/slice.h"

namespace brisk::text {

enum class StringComparison {
    CurrentCulture,
    CurrentCultureIgnoreCase,
    InvariantCulture,
    InvariantCultureIgnoreCase,
    Ordinal,
    // Upper-case forms under the invariant simple case mapping.
    OrdinalIgnoreCase,
};

class Alphanumeric {
public:
    Alphanumeric() = delete;

    // Whole texts; an absent text compares as empty. Negative: left sorts first.
    static int compare(TextArg left, TextArg right) {
        return compare(left, right, StringComparison::Ordinal);
    }
    static int compare(TextArg left, TextArg right, StringComparison comparison);

    // The stretches [startLeft, startLeft + lenLeft) of left and [startRight, ...) of right.
    // A stretch outside its text fails with IndexOutOfRangeError.
    static int compare(TextArg left, int32_t startLeft, int32_t lenLeft, TextArg right,
                       int32_t startRight, int32_t lenRight, StringComparison comparison);
};

}  // namespace brisk::text
