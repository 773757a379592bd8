/*
 * Splits text into words with one forward scan that counting and iteration share. A WordScan fixes
 * the readable limit once, and each find skips to a word start, runs to its end and moves the
 * caller's position behind it. The scan keeps no position itself: count holds it in a local, the
 * iterator in m_next. A stretch reaching outside the text is reported by find, not when the range
 * is built.
 */
#include "brisk/text/words.h"

#include <algorithm>

#include "brisk/text/errors.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

namespace {

// Apostrophes and hyphens continue a word but cannot start one: "'tis" gives "tis", while "tis'"
// stays whole.
bool continuesWord(char16_t c) noexcept {
    return c == u'\'' || c == u'-' || isLetterOrDigit(c);
}

}  // namespace

bool Words::wordStart(std::u16string_view text, int32_t& start, int32_t end) noexcept {
    while (start != end) {
        if (isLetterOrDigit(text[static_cast<size_t>(start)])) {
            return true;
        }
        ++start;
    }
    return false;
}

int32_t Words::wordEnd(std::u16string_view text, int32_t start, int32_t end) noexcept {
    // The code unit at start is already known to begin a word, so start < end holds and the loop's
    // != test cannot step past end.
    int32_t wordEnd = start + 1;
    while (wordEnd != end && continuesWord(text[static_cast<size_t>(wordEnd)])) {
        ++wordEnd;
    }
    return wordEnd;
}

namespace detail {

WordScan::WordScan(std::u16string_view text, bool present, int32_t start, int32_t length) noexcept
    : m_text(text), m_present(present), m_limit(start) {
    // Summed in 64 bits, since start + length can exceed int32_t.
    const int64_t end = int64_t{start} + length;
    const auto size = static_cast<int64_t>(text.size());
    if (!present || start < 0 || start > size) {
        // m_limit stays at start, so find reads nothing and goes straight to atLimit.
        m_short = end != start;  // not even the first code unit can be read
    } else if (end < start) {
        m_limit = static_cast<int32_t>(size);  // the scan never meets an end behind its start
        m_short = true;
    } else {
        m_limit = static_cast<int32_t>(std::min(end, size));
        m_short = end > size;
    }
}

bool WordScan::find(int32_t& next, int32_t& wordStart) const {
    wordStart = next;
    if (!Words::wordStart(m_text, wordStart, m_limit)) {
        atLimit();
        return false;
    }
    next = Words::wordEnd(m_text, wordStart, m_limit);
    // A word touching a short limit might continue beyond it, so this throws instead of returning
    // it. With "ab cd", start 0 and length 9, the limit is 5: "ab" is returned, then "cd" throws.
    if (next == m_limit) {
        atLimit();
    }
    return true;
}

void WordScan::atLimit() const {
    if (!m_short) {
        return;
    }
    if (!m_present) {
        throw NullReferenceError();
    }
    throw IndexOutOfRangeError();
}

}  // namespace detail

int32_t Words::count(TextArg text) {
    if (!text.present()) {
        throw NullReferenceError();
    }
    return count(text, 0, static_cast<int32_t>(text.view().size()));
}

int32_t Words::count(TextArg text, int32_t start, int32_t length) {
    const detail::WordScan scan(text.view(), text.present(), start, length);
    int32_t next = start;
    int32_t wordStart = 0;
    int32_t words = 0;
    while (scan.find(next, wordStart)) {
        ++words;
    }
    return words;
}

WordRange Words::words(const std::u16string& text) {
    return words(std::u16string_view(text));
}
WordRange Words::words(std::u16string_view text) {
    return {text, true, 0, static_cast<int32_t>(Slice(text).length())};
}
WordRange Words::words(const char16_t* text) {
    if (text == nullptr) {
        throw NullReferenceError();
    }
    return words(std::u16string_view(text));
}
WordRange Words::words(const std::optional<std::u16string>& text) {
    if (!text) {
        throw NullReferenceError();
    }
    return words(std::u16string_view(*text));
}
WordRange Words::words(const std::u16string& text, int32_t start, int32_t length) {
    return {text, true, start, length};
}
WordRange Words::words(std::u16string_view text, int32_t start, int32_t length) {
    return {text, true, start, length};
}
WordRange Words::words(const std::optional<std::u16string>& text, int32_t start, int32_t length) {
    // An absent text is carried along, not rejected here, so an empty stretch of it still gives an
    // empty range.
    return text ? WordRange(*text, true, start, length) : WordRange({}, false, start, length);
}

WordRange::iterator WordRange::begin() const {
    return {detail::WordScan(m_text, m_present, m_start, m_length), m_start};
}

WordRange::iterator::iterator(const detail::WordScan& scan, int32_t start)
    : m_scan(scan), m_next(start), m_done(false) {
    // Finding the first word here means begin() can already throw.
    advance();
}

void WordRange::iterator::advance() {
    int32_t s = 0;
    if (!m_scan.find(m_next, s)) {
        m_done = true;
        m_current = Slice();
        return;
    }
    m_current = Slice::createUnchecked(m_scan.text(), s, m_next - s);
}

WordRange Slice::words() const {
    // Offsets count from the start of the buffer, and so do those of the slices yielded.
    return {buffer(), hasBuffer(), m_index, m_length};
}

}  // namespace brisk::text
