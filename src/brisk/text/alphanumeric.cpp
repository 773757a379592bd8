/*
 * Compares two stretches of text, and in the culture-aware modes cuts both into runs of digits and
 * of other characters, so that `a2` comes before `a10`. The public compare first settles absent
 * text, then checks the ranges, then picks a path by mode: the ordinal modes go to
 * compareOrdinalRuns, the others to compareChunks. There, runs are taken in pairs, one from each
 * side, and the first unequal pair decides. Only the sign of a result carries meaning, since many
 * results are plain length differences.
 */
#include "brisk/text/alphanumeric.h"

#include <algorithm>

#include "brisk/text/culture_text.h"
#include "brisk/text/errors.h"
#include "brisk/text/natural_order.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

namespace {

// Only the ASCII digits count as numeric; digits of other scripts are compared as text.
constexpr bool isDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}
constexpr bool isNonZeroDigit(char16_t c) noexcept {
    return c >= u'1' && c <= u'9';
}

// The run of digits or of non-digits that begins at start (start < end). For a numeric run,
// [chunkStart, chunkEnd) are its significant digits: leading zeros are consumed but skipped,
// except that a run of zeros alone keeps its last zero.
bool chunk(const char16_t* buffer, int32_t start, int32_t end, int32_t& chunkStart,
           int32_t& chunkEnd) noexcept {
    chunkEnd = start + 1;
    bool numeric = false;
    if (buffer[start] == u'0') {
        while (chunkEnd < end && buffer[chunkEnd] == u'0') {
            ++chunkEnd;
        }
        // This must come before the next branch, which reads the character at chunkEnd.
        if (chunkEnd == end) {
            chunkStart = end - 1;
        } else if (isNonZeroDigit(buffer[chunkEnd])) {
            // For `007` the zeros end at index 2, so the significant part is [2, 3), the `7`
            // alone.
            ++chunkEnd;
            chunkStart = chunkEnd - 1;
        } else {
            // For `00a` the last zero, at index 1, stands for the number, so the part is not
            // empty.
            chunkStart = chunkEnd - 1;
        }
        numeric = true;
    } else {
        chunkStart = start;
        // A leading zero was handled above, so testing for 1 to 9 is enough to tell a digit here.
        numeric = isNonZeroDigit(buffer[start]);
    }
    while (chunkEnd < end && isDigit(buffer[chunkEnd]) == numeric) {
        ++chunkEnd;
    }
    return numeric;
}

// Compares exactly n units from each side, so the caller must cut both to a common length and
// weigh any difference in length itself.
int compareText(const char16_t* a, const char16_t* b, int32_t n, StringComparison comparison) {
    switch (comparison) {
        case StringComparison::Ordinal:
            return Slice::compareOrdinal(a, b, n);
        case StringComparison::OrdinalIgnoreCase:
            return Slice::compareIgnoreCase(a, b, n);
        default:
            break;
    }
    const bool invariant = comparison == StringComparison::InvariantCulture ||
                           comparison == StringComparison::InvariantCultureIgnoreCase;
    const bool ignoreCase = comparison == StringComparison::CurrentCultureIgnoreCase ||
                            comparison == StringComparison::InvariantCultureIgnoreCase;
    const auto length = static_cast<size_t>(n);
    return detail::cultureCompare({a, length}, {b, length}, invariant, ignoreCase);
}

// The chunk-by-chunk rule, used for the culture-aware modes.
int compareChunks(const char16_t* a, int32_t l, int32_t endLeft, const char16_t* b, int32_t r,
                  int32_t endRight, StringComparison comparison) {
    while (l < endLeft && r < endRight) {
        int32_t ls = 0;
        int32_t le = 0;
        int32_t rs = 0;
        int32_t re = 0;
        const bool leftNumeric = chunk(a, l, endLeft, ls, le);
        const bool rightNumeric = chunk(b, r, endRight, rs, re);
        if (leftNumeric && rightNumeric) {
            // A longer run of significant digits is the larger number.
            if (le - ls != re - rs) {
                return (le - ls) - (re - rs);
            }
            // Equal lengths without leading zeros allow a digit-by-digit comparison, so numbers of
            // any size are ordered without converting them. `007` and `7` both have one
            // significant digit here, so their zeros do not decide.
            const int d = detail::compareDigits(a + ls, b + rs, le - ls);
            if (d != 0) {
                return d;
            }
        } else {
            // Raw lengths count from the start of the run and so include leading zeros. The common
            // part is compared first and the shorter run then comes first: `ab` against `abc`
            // gives 2 - 3 = -1.
            const int32_t rawLeft = le - l;
            const int32_t rawRight = re - r;
            const int result = compareText(a + l, b + r, std::min(rawLeft, rawRight), comparison);
            if (result != 0) {
                return result;
            }
            if (rawLeft != rawRight) {
                return rawLeft - rawRight;
            }
        }
        // Each run holds at least one character, so both sides move forward and the loop ends.
        l = le;
        r = re;
    }
    // One side is used up and whatever remains makes the other larger: `a1b` against `a1` gives 1,
    // the reverse gives -1, and two finished sides give 0.
    return r == endRight ? endLeft - l : r - endRight;
}

// The sum is taken in 64 bits, so a large start and length cannot wrap round and pass. An empty
// stretch right at the end is accepted.
void checkStretch(const TextArg& text, int32_t start, int32_t length) {
    if (start < 0 || length < 0 ||
        int64_t{start} + length > static_cast<int64_t>(text.view().size())) {
        throw IndexOutOfRangeError();
    }
}

int32_t lengthOf(const TextArg& text) noexcept {
    return static_cast<int32_t>(text.view().size());
}

}  // namespace

int Alphanumeric::compare(TextArg left, TextArg right, StringComparison comparison) {
    return compare(left, 0, lengthOf(left), right, 0, lengthOf(right), comparison);
}

int Alphanumeric::compare(TextArg left, int32_t startLeft, int32_t lenLeft, TextArg right,
                          int32_t startRight, int32_t lenRight, StringComparison comparison) {
    // Absent text ranks like an empty stretch: below anything with a length, equal to a length of
    // 0. This is settled before the ranges are checked and the data is read.
    if (!right.present()) {
        return lenLeft;
    }
    if (!left.present()) {
        return -lenRight;
    }
    checkStretch(left, startLeft, lenLeft);
    checkStretch(right, startRight, lenRight);
    const char16_t* a = left.data();
    const char16_t* b = right.data();
    // The checks above keep these sums within the text, so they cannot overflow.
    const int32_t endLeft = startLeft + lenLeft;
    const int32_t endRight = startRight + lenRight;
    switch (comparison) {
        case StringComparison::Ordinal:
            return detail::compareOrdinalRuns<false>(a, startLeft, endLeft, b, startRight,
                                                     endRight);
        case StringComparison::OrdinalIgnoreCase:
            return detail::compareOrdinalRuns<true>(a, startLeft, endLeft, b, startRight, endRight);
        default:
            return compareChunks(a, startLeft, endLeft, b, startRight, endRight, comparison);
    }
}

}  // namespace brisk::text
