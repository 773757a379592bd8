/*
 * Implements a view of a text as an absolute index and a length over a buffer, with comparison,
 * searching, trimming and case conversion on top. Operations that narrow a view work out a new
 * absolute range, mostly through Util::bounds, and hand it to withRange, so characters are copied
 * only when a string is produced or appended to. Searches narrow the range in the same way, scan
 * the buffer, and convert the hit back to a position within the view. A view without a buffer is
 * kept distinct from an empty view of a real text in several operations.
 */
#include "brisk/text/slice.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/culture_text.h"
#include "brisk/text/errors.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

namespace {

// Only these four characters count as whitespace for trimming; others, such as the no-break space,
// stay in the view.
constexpr bool isWS(char16_t c) noexcept {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool contains(std::u16string_view set, char16_t c) noexcept {
    // With an empty set find looks at nothing and returns null, so no character matches.
    return std::char_traits<char16_t>::find(set.data(), set.size(), c) != nullptr;
}

}  // namespace

void Slice::throwTooLong() {
    throw std::length_error("text too long for a Slice");
}

// Returns the index of the first differing unit, or n when the stretches are equal. Blocks of four
// units are compared as 64-bit values, and memcpy is used because the positions need not be
// aligned for uint64_t. A differing block only stops the first loop; the second finds the exact
// unit and also covers the tail. With n = 6 and a difference at 5, the first loop ends at k = 4
// and the second stops at 5.
int32_t Slice::firstMismatch(const char16_t* a, const char16_t* b, int32_t n) noexcept {
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y) {
            break;
        }
    }
    while (k < n && a[k] == b[k]) {
        ++k;
    }
    return k;
}

// Characters are folded only where the raw units differ, so equal stretches are skipped at the
// speed of firstMismatch. For abC against aBd, the pair at 1 folds to the same letter and the walk
// goes on; at 2, C against D gives 67 - 68 = -1.
int Slice::compareIgnoreCase(const char16_t* a, const char16_t* b, int32_t n) noexcept {
    int32_t k = 0;
    while (k < n) {
        k += firstMismatch(a + k, b + k, n - k);
        if (k == n) {
            break;
        }
        const char16_t ua = toUpperInvariant(a[k]);
        const char16_t ub = toUpperInvariant(b[k]);
        if (ua != ub) {
            return static_cast<int>(ua) - static_cast<int>(ub);
        }
        ++k;
    }
    return 0;
}

Slice::Slice(const std::optional<std::u16string>& text)
    : Slice(text ? wholeOf(text->data(), text->size()) : Slice()) {}

// The null test has to come before the length is taken, since char_traits::length reads up to the
// terminator.
Slice::Slice(const char16_t* text)
    : Slice(text == nullptr ? Slice() : wholeOf(text, std::char_traits<char16_t>::length(text))) {}

Slice Slice::create(const std::u16string& buf, int32_t start) {
    return Slice(buf).slice(start);
}
Slice Slice::create(std::u16string_view buf, int32_t start) {
    return Slice(buf).slice(start);
}
Slice Slice::create(const char16_t* buf, int32_t start) {
    // The constructor would quietly turn a null pointer into the default Slice, so it is rejected
    // here first.
    if (buf == nullptr) {
        throw ArgumentNullError("buf");
    }
    return Slice(buf).slice(start);
}

Slice Slice::create(const std::u16string& buf, int32_t start, int32_t end) {
    return Slice(buf).range(start, end);
}
Slice Slice::create(std::u16string_view buf, int32_t start, int32_t end) {
    return Slice(buf).range(start, end);
}
Slice Slice::create(const char16_t* buf, int32_t start, int32_t end) {
    if (buf == nullptr) {
        throw ArgumentNullError("buf");
    }
    return Slice(buf).range(start, end);
}

Slice Slice::createUnchecked(const std::u16string& buffer, int32_t index, int32_t len) {
    return Slice(buffer).sliceUnchecked(index, len);
}
Slice Slice::createUnchecked(std::u16string_view buffer, int32_t index, int32_t len) {
    return Slice(buffer).sliceUnchecked(index, len);
}

std::u16string Slice::ToString() const {
    return std::u16string(view());
}

void Slice::Deconstruct(std::optional<std::u16string_view>& buffer, int32_t& index,
                        int32_t& length) const {
    // The whole buffer is handed out, not just the viewed part, and index counts from the start of
    // that buffer.
    buffer = hasBuffer() ? std::optional<std::u16string_view>(this->buffer()) : std::nullopt;
    index = m_index;
    length = m_length;
}

Slice Slice::slice(int32_t start) const noexcept {
    int32_t newIndex = 0;
    int32_t newLength = 0;
    // The window of this view goes in and an absolute buffer position comes out, so slicing a
    // slice never needs the outer view again.
    Util::bounds(m_index, m_length, start, newIndex, newLength);
    return withRange(newIndex, newLength);
}

Slice Slice::slice(int32_t start, int32_t len) const noexcept {
    int32_t newIndex = 0;
    int32_t newLength = 0;
    Util::bounds(m_index, m_length, start, newIndex, newLength);
    // A len beyond what remains is cut to it and a negative one counts as 0: with 3 characters
    // left, 10 gives 3 and -1 gives 0.
    return withRange(newIndex, std::max(0, std::min(newLength, len)));
}

Slice Slice::range(int32_t start, int32_t end) const noexcept {
    int32_t newIndex = 0;
    int32_t newLength = 0;
    Util::bounds(m_index, m_length, start, end, newIndex, newLength);
    return withRange(newIndex, newLength);
}

Slice Slice::segment(int32_t len) const noexcept {
    // A len that is too large leaves the view as it is, and a negative one gives an empty view at
    // the same index.
    if (len >= m_length) {
        return *this;
    }
    return withRange(m_index, std::max(0, len));
}

void Slice::throwOutsideText(int64_t newIndex) const {
    // A start outside the buffer is blamed on index, anything else on len. The end position itself
    // is a valid start: for a buffer of 5, a newIndex of 5 blames len, while 6 or -1 blames index.
    throw ArgumentOutOfRangeError("Index and length must refer to a location within the text.",
                                  newIndex < 0 || newIndex > m_bufferLength ? "index" : "len");
}

char16_t Slice::operator[](int32_t i) const {
    if (m_buffer == nullptr) {
        throw NullReferenceError();
    }
    // The position is checked against the buffer, not against the view's length, so an i outside
    // the view can still reach neighbouring characters: in a view at index 2, i = -1 reads buffer
    // position 1. The sum is taken in 64 bits so that it cannot overflow.
    const int64_t at = int64_t{m_index} + i;
    if (at < 0 || at >= m_bufferLength) {
        throw IndexOutOfRangeError();
    }
    return m_buffer[at];
}

bool Slice::Equals(const std::any& obj) const noexcept {
    const auto* other = std::any_cast<Slice>(&obj);
    return other != nullptr && Equals(*other);
}

int Slice::compareAlphanumeric(const Slice& first, const Slice& second, bool ignoreCase) {
    // The comparison receives the whole buffers along with each view's index and length, and a
    // view without a buffer is passed as an absent text.
    const TextArg left = first.hasBuffer() ? TextArg(first.buffer()) : TextArg(std::nullopt);
    const TextArg right = second.hasBuffer() ? TextArg(second.buffer()) : TextArg(std::nullopt);
    return Alphanumeric::compare(
        left, first.m_index, first.m_length, right, second.m_index, second.m_length,
        ignoreCase ? StringComparison::OrdinalIgnoreCase : StringComparison::Ordinal);
}

bool Slice::startsWith(const Slice& other, bool ignoreCase) const noexcept {
    // A view without a buffer matches only another such view; even an empty prefix of a real text
    // is refused here.
    if (hasBuffer() != other.hasBuffer()) {
        return false;
    }
    if (other.m_length > m_length) {
        return false;
    }
    return equals(segment(other.m_length), other, ignoreCase);
}

bool Slice::endsWith(const Slice& other, bool ignoreCase) const noexcept {
    if (hasBuffer() != other.hasBuffer()) {
        return false;
    }
    if (other.m_length > m_length) {
        return false;
    }
    // The length test above keeps this start from going negative. With lengths 5 and 2, slice(3)
    // leaves the last two characters to compare.
    return equals(slice(m_length - other.m_length), other, ignoreCase);
}

// Each search works on an absolute range of the buffer and answers relative to the view.

namespace {

// A stretch of the buffer in absolute positions, already narrowed to the view; the search helpers
// below read base[index] onwards without further bounds checks.
struct Range {
    int32_t index = 0;
    int32_t length = 0;
};

Range whole(const Slice& s) noexcept {
    return {s.index(), s.length()};
}

Range from(const Slice& s, int32_t start) noexcept {
    Range r;
    Util::bounds(s.index(), s.length(), start, r.index, r.length);
    return r;
}

Range between(const Slice& s, int32_t start, int32_t end) noexcept {
    Range r;
    Util::bounds(s.index(), s.length(), start, end, r.index, r.length);
    return r;
}

int32_t firstOf(const Slice& s, char16_t value, Range r) noexcept {
    if (r.length == 0) {
        return -1;
    }
    const char16_t* base = s.buffer().data();
    const char16_t* hit =
        std::char_traits<char16_t>::find(base + r.index, static_cast<size_t>(r.length), value);
    // The hit is counted from the start of the view, not from the start argument of the search: in
    // a view at index 4, a hit at buffer position 6 gives 2.
    return hit == nullptr ? -1 : static_cast<int32_t>(hit - base) - s.index();
}

int32_t lastOf(const Slice& s, char16_t value, Range r) noexcept {
    const char16_t* base = s.buffer().data();
    // For an empty range k begins one below r.index, so the loop does not run and the answer is
    // -1.
    for (int32_t k = r.index + r.length - 1; k >= r.index; --k) {
        if (base[k] == value) {
            return k - s.index();
        }
    }
    return -1;
}

int32_t firstOfAny(const Slice& s, std::u16string_view anyOf, Range r) noexcept {
    const char16_t* base = s.buffer().data();
    for (int32_t k = r.index; k < r.index + r.length; ++k) {
        if (contains(anyOf, base[k])) {
            return k - s.index();
        }
    }
    return -1;
}

int32_t lastOfAny(const Slice& s, std::u16string_view anyOf, Range r) noexcept {
    const char16_t* base = s.buffer().data();
    for (int32_t k = r.index + r.length - 1; k >= r.index; --k) {
        if (contains(anyOf, base[k])) {
            return k - s.index();
        }
    }
    return -1;
}

int32_t textSearch(const Slice& s, std::u16string_view value, Range r, bool last) {
    // A value that the culture ignores whole, such as the empty text, equals the empty stretch
    // at the range's first (or last) position.
    if (detail::cultureIgnores(value)) {
        // For a view at index 4 and a range of 3 characters at 5, the first search answers 5 - 4 =
        // 1 and the last 5 + 3 - 1 - 4 = 3. An empty range answers 0 whatever the start was.
        return r.length == 0 ? 0 : (last ? r.index + r.length - 1 : r.index) - s.index();
    }
    if (r.length == 0) {
        return -1;
    }
    const std::u16string_view text =
        s.buffer().substr(static_cast<size_t>(r.index), static_cast<size_t>(r.length));
    const int32_t found = detail::cultureIndexOf(text, value, last);
    // found counts from the start of the narrowed text, so r.index makes it absolute and s.index()
    // then makes it relative to the view.
    return found < 0 ? -1 : r.index + found - s.index();
}

}  // namespace

int32_t Slice::indexOf(char16_t value, int32_t start) const noexcept {
    return firstOf(*this, value, from(*this, start));
}
int32_t Slice::indexOf(char16_t value, int32_t start, int32_t end) const noexcept {
    return firstOf(*this, value, between(*this, start, end));
}
int32_t Slice::lastIndexOf(char16_t value) const noexcept {
    return lastOf(*this, value, whole(*this));
}
int32_t Slice::lastIndexOf(char16_t value, int32_t start) const noexcept {
    return lastOf(*this, value, from(*this, start));
}
int32_t Slice::lastIndexOf(char16_t value, int32_t start, int32_t end) const noexcept {
    return lastOf(*this, value, between(*this, start, end));
}

// Searches for a text follow the culture's rules through textSearch, whereas the searches for
// single characters above and for character sets below compare raw code units.
int32_t Slice::indexOf(std::u16string_view value) const {
    return textSearch(*this, value, whole(*this), false);
}
int32_t Slice::indexOf(std::u16string_view value, int32_t start) const {
    return textSearch(*this, value, from(*this, start), false);
}
int32_t Slice::indexOf(std::u16string_view value, int32_t start, int32_t end) const {
    return textSearch(*this, value, between(*this, start, end), false);
}
int32_t Slice::lastIndexOf(std::u16string_view value) const {
    return textSearch(*this, value, whole(*this), true);
}
int32_t Slice::lastIndexOf(std::u16string_view value, int32_t start) const {
    return textSearch(*this, value, from(*this, start), true);
}
int32_t Slice::lastIndexOf(std::u16string_view value, int32_t start, int32_t end) const {
    return textSearch(*this, value, between(*this, start, end), true);
}

int32_t Slice::indexOfAny(std::u16string_view anyOf) const noexcept {
    return firstOfAny(*this, anyOf, whole(*this));
}
int32_t Slice::indexOfAny(std::u16string_view anyOf, int32_t start) const noexcept {
    return firstOfAny(*this, anyOf, from(*this, start));
}
int32_t Slice::indexOfAny(std::u16string_view anyOf, int32_t start, int32_t end) const noexcept {
    return firstOfAny(*this, anyOf, between(*this, start, end));
}
int32_t Slice::lastIndexOfAny(std::u16string_view anyOf) const noexcept {
    return lastOfAny(*this, anyOf, whole(*this));
}
int32_t Slice::lastIndexOfAny(std::u16string_view anyOf, int32_t start) const noexcept {
    return lastOfAny(*this, anyOf, from(*this, start));
}
int32_t Slice::lastIndexOfAny(std::u16string_view anyOf, int32_t start,
                              int32_t end) const noexcept {
    return lastOfAny(*this, anyOf, between(*this, start, end));
}

// Gives the offset of other within this view and tells whether it lies wholly inside. The early
// failures leave value at 0, but when other merely runs past the end, value already holds the
// offset. For a view at 2 of length 5 and another at 4, the offset is 2; length 3 succeeds because
// 2 + 3 <= 5, and length 4 fails.
bool Slice::position(const Slice& other, int32_t& value) const noexcept {
    value = 0;
    if (hasBuffer() != other.hasBuffer()) {
        return false;
    }
    // Views of two text instances with the same content count as views of one text.
    if (m_buffer != other.m_buffer && buffer() != other.buffer()) {
        return false;
    }
    if (other.m_index < m_index) {
        return false;
    }
    value = other.m_index - m_index;
    return int64_t{value} + other.m_length <= m_length;
}

Slice Slice::trimStart() const noexcept {
    if (m_length == 0) {
        return *this;
    }
    const int32_t end = m_index + m_length;
    int32_t first = m_index;
    while (first < end && isWS(m_buffer[first])) {
        ++first;
    }
    // If every character was whitespace, first has reached end, and the result is an empty view at
    // the end of the window.
    return withRange(first, end - first);
}

Slice Slice::trimEnd() const noexcept {
    if (m_length == 0) {
        return *this;
    }
    int32_t stop = m_index + m_length;
    while (stop > m_index && isWS(m_buffer[stop - 1])) {
        --stop;
    }
    // The index stays put, so a view of whitespace alone shrinks to an empty view at its start,
    // not at its end as with trimStart.
    return withRange(m_index, stop - m_index);
}

Slice Slice::trim() const noexcept {
    const Slice front = trimStart();
    // Since the front is trimmed first, a view of whitespace alone takes the result of trimStart:
    // empty, at the end of the window.
    return front.m_length == 0 ? front : front.trimEnd();
}

std::u16string Slice::lowerCase() const {
    if (m_length == 0) {
        return {};
    }
    // A view of the whole buffer is converted by the overload for whole texts; a partial one is
    // built up unit by unit through appendLower.
    if (coversBuffer()) {
        return toLowerInvariant(view());
    }
    std::u16string out;
    appendLower(out);
    return out;
}

std::u16string Slice::upperCase() const {
    if (m_length == 0) {
        return {};
    }
    if (coversBuffer()) {
        return toUpperInvariant(view());
    }
    std::u16string out;
    appendUpper(out);
    return out;
}

void Slice::appendTo(std::u16string& builder) const {
    if (m_length != 0) {
        builder.append(view());
    }
}

void Slice::appendLower(std::u16string& builder) const {
    if (m_length == 0) {
        return;
    }
    // Each unit yields exactly one unit, so the final size is known and one reservation is enough.
    // The builder must not be the string this view looks into, because growing it may move the
    // characters being read.
    builder.reserve(builder.size() + static_cast<size_t>(m_length));
    for (const char16_t c : *this) {
        builder.push_back(toLowerInvariant(c));
    }
}

void Slice::appendUpper(std::u16string& builder) const {
    if (m_length == 0) {
        return;
    }
    // The same holds as in appendLower: one unit out for each unit in, and the builder must be a
    // different string from the viewed one.
    builder.reserve(builder.size() + static_cast<size_t>(m_length));
    for (const char16_t c : *this) {
        builder.push_back(toUpperInvariant(c));
    }
}

Slice TextArg::slice() const {
    // An absent argument becomes the default Slice, so it stays distinguishable from an argument
    // that is present but empty.
    return present() ? Slice(view()) : Slice();
}

}  // namespace brisk::text
