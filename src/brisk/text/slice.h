// Slice: the text library's view of a stretch of a UTF-16 text, with clamping sub-views,
// ordinal and ignore-case comparison, the library's hash, searches, trimming and case mapping.
#pragma once

#include <algorithm>
#include <any>
#include <climits>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brisk/text/enumerator.h"
#include "brisk/text/pointer_attribute.h"
#include "brisk/text/util.h"

namespace brisk::text {

class WordRange;

// A Slice does not own its characters: it holds a pointer to a text owned by someone else (null
// when the text is absent), that text's length, and the stretch [index, index + length) of it.
// The text must outlive every Slice made from it; the overloads that would view a temporary
// string are deleted. Copies are cheap and never copy characters.
//
// Positions given to the operations are relative to the view and clamped with Util::bounds, so
// -1 is the last code unit and out-of-range positions never fail.
class BRISK_GSL_POINTER Slice {
public:
    using value_type = char16_t;
    using const_iterator = const char16_t*;
    using iterator = const_iterator;

    // The default view has no text: empty, and unequal to an empty view over a present text.
    constexpr Slice() noexcept = default;

    // Implicit conversions from a text view the whole of it (create(text)).
    Slice(const std::u16string& text)  // NOLINT(google-explicit-constructor)
        : Slice(wholeOf(text.data(), text.size())) {}
    Slice(std::u16string&&) = delete;
    Slice(const std::optional<std::u16string>& text);  // NOLINT
    Slice(std::optional<std::u16string>&&) = delete;
    constexpr Slice(std::u16string_view text)  // NOLINT(google-explicit-constructor)
        : Slice(wholeOf(text.data() == nullptr ? u"" : text.data(), text.size())) {}
    // A null pointer is an absent text; otherwise a NUL-terminated text.
    Slice(const char16_t* text);  // NOLINT(google-explicit-constructor)

    static Slice create(const std::u16string& buf) { return Slice(buf); }
    static Slice create(const std::optional<std::u16string>& buf) { return Slice(buf); }
    static Slice create(std::u16string_view buf) { return Slice(buf); }
    static Slice create(const char16_t* buf) { return Slice(buf); }
    static Slice create(std::u16string&&) = delete;
    static Slice create(std::optional<std::u16string>&&) = delete;

    // The view [start, end of buf) and [start, end) of buf, clamped.
    static Slice create(const std::u16string& buf, int32_t start);
    static Slice create(std::u16string_view buf, int32_t start);
    static Slice create(const char16_t* buf, int32_t start);
    static Slice create(std::u16string&&, int32_t) = delete;
    static Slice create(const std::u16string& buf, int32_t start, int32_t end);
    static Slice create(std::u16string_view buf, int32_t start, int32_t end);
    static Slice create(const char16_t* buf, int32_t start, int32_t end);
    static Slice create(std::u16string&&, int32_t, int32_t) = delete;

    // Stores (buffer, index, len) without clamping. Values outside the text are rejected with
    // ArgumentOutOfRangeError rather than kept, so that no view can read outside its text.
    static Slice createUnchecked(const std::u16string& buffer, int32_t index, int32_t len);
    static Slice createUnchecked(std::u16string_view buffer, int32_t index, int32_t len);
    static Slice createUnchecked(std::u16string&&, int32_t, int32_t) = delete;

    // The view's code units as a new text (the empty text when the buffer is absent).
    std::u16string ToString() const;
    explicit operator std::u16string() const { return ToString(); }
    // The view's code units without copying.
    std::u16string_view view() const noexcept { return {begin(), static_cast<size_t>(m_length)}; }

    // The three fields; an absent buffer is nullopt.
    void Deconstruct(std::optional<std::u16string_view>& buffer, int32_t& index,
                     int32_t& length) const;
    bool hasBuffer() const noexcept { return m_buffer != nullptr; }
    // The whole text underneath (empty when absent).
    std::u16string_view buffer() const noexcept {
        return {m_buffer, static_cast<size_t>(m_bufferLength)};
    }
    int32_t index() const noexcept { return m_index; }
    int32_t length() const noexcept { return m_length; }
    bool empty() const noexcept { return m_length == 0; }

    // Sub-views, relative to this view and clamped; they keep the buffer.
    Slice slice(int32_t start) const noexcept;
    // A negative len gives an empty view (here and in segment).
    Slice slice(int32_t start, int32_t len) const noexcept;
    Slice range(int32_t start, int32_t end) const noexcept;
    Slice segment(int32_t len) const noexcept;
    // (index + start, len) unclamped; rejected like createUnchecked when outside the text.
    Slice sliceUnchecked(int32_t start, int32_t len) const {
        const int64_t newIndex = int64_t{m_index} + start;
        if (newIndex < 0 || len < 0 || newIndex + len > m_bufferLength) {
            throwOutsideText(newIndex);
        }
        return withRange(static_cast<int32_t>(newIndex), len);
    }

    // The code unit at index + i of the buffer; only the buffer's own bounds are checked
    // (IndexOutOfRangeError), an absent buffer fails with NullReferenceError.
    char16_t operator[](int32_t i) const;

    const_iterator begin() const noexcept {
        return m_buffer == nullptr ? nullptr : m_buffer + m_index;
    }
    const_iterator end() const noexcept { return begin() + m_length; }
    Enumerator<const_iterator> GetEnumerator() const noexcept { return {begin(), end()}; }

    // Ordinal equality; an absent buffer equals only another absent buffer.
    bool Equals(const Slice& other) const noexcept { return equals(*this, other, false); }
    bool Equals(const std::any& obj) const noexcept;
    friend bool operator==(const Slice& a, const Slice& b) noexcept { return a.Equals(b); }

    // A text as the second operand is viewed whole (create(text)).
    static bool equals(const Slice& first, const Slice& second, bool ignoreCase) noexcept {
        if (first.hasBuffer() != second.hasBuffer() || first.m_length != second.m_length) {
            return false;
        }
        return ignoreCase
                   ? compareIgnoreCase(first.begin(), second.begin(), first.m_length) == 0
                   : firstMismatch(first.begin(), second.begin(), first.m_length) == first.m_length;
    }

    // Ordinal order: absent first, then code units as unsigned numbers, a proper prefix first.
    int CompareTo(const Slice& other) const noexcept { return compare(*this, other, false); }
    friend std::strong_ordering operator<=>(const Slice& a, const Slice& b) noexcept {
        return a.CompareTo(b) <=> 0;
    }
    static int compare(const Slice& first, const Slice& second, bool ignoreCase) noexcept {
        if (!first.hasBuffer() || !second.hasBuffer()) {
            return static_cast<int>(first.hasBuffer()) - static_cast<int>(second.hasBuffer());
        }
        const int32_t shorter = std::min(first.m_length, second.m_length);
        const int result = ignoreCase ? compareIgnoreCase(first.begin(), second.begin(), shorter)
                                      : compareOrdinal(first.begin(), second.begin(), shorter);
        return result != 0 ? result : first.m_length - second.m_length;
    }
    // Natural order: runs of digits compare by value.
    static int compareAlphanumeric(const Slice& first, const Slice& second, bool ignoreCase);

    // The library's text hash over the view's code units; equal to Util::hashCode(ToString()).
    int32_t GetHashCode() const noexcept { return Util::hashCode(view()); }

    bool startsWith(const Slice& other) const noexcept { return startsWith(other, false); }
    bool startsWith(const Slice& other, bool ignoreCase) const noexcept;
    bool endsWith(const Slice& other) const noexcept { return endsWith(other, false); }
    bool endsWith(const Slice& other, bool ignoreCase) const noexcept;

    // Searches return positions relative to the view's start, or -1. The (start) forms search
    // from start to the end of the view, the (start, end) forms search [start, end); both are
    // clamped. Character searches are ordinal; text searches compare linguistically under the
    // current culture (case-sensitive).
    int32_t indexOf(char16_t value) const noexcept {
        const char16_t* hit =
            std::char_traits<char16_t>::find(begin(), static_cast<size_t>(m_length), value);
        return hit == nullptr ? -1 : static_cast<int32_t>(hit - begin());
    }
    int32_t indexOf(char16_t value, int32_t start) const noexcept;
    int32_t indexOf(char16_t value, int32_t start, int32_t end) const noexcept;
    int32_t lastIndexOf(char16_t value) const noexcept;
    int32_t lastIndexOf(char16_t value, int32_t start) const noexcept;
    int32_t lastIndexOf(char16_t value, int32_t start, int32_t end) const noexcept;
    int32_t indexOf(std::u16string_view value) const;
    int32_t indexOf(std::u16string_view value, int32_t start) const;
    int32_t indexOf(std::u16string_view value, int32_t start, int32_t end) const;
    int32_t lastIndexOf(std::u16string_view value) const;
    int32_t lastIndexOf(std::u16string_view value, int32_t start) const;
    int32_t lastIndexOf(std::u16string_view value, int32_t start, int32_t end) const;
    int32_t indexOfAny(std::u16string_view anyOf) const noexcept;
    int32_t indexOfAny(std::u16string_view anyOf, int32_t start) const noexcept;
    int32_t indexOfAny(std::u16string_view anyOf, int32_t start, int32_t end) const noexcept;
    int32_t lastIndexOfAny(std::u16string_view anyOf) const noexcept;
    int32_t lastIndexOfAny(std::u16string_view anyOf, int32_t start) const noexcept;
    int32_t lastIndexOfAny(std::u16string_view anyOf, int32_t start, int32_t end) const noexcept;

    // Whether other lies inside this view of the same text (compared by content); value is
    // other's offset in this view, kept even when other runs past the end.
    bool position(const Slice& other, int32_t& value) const noexcept;

    // Whitespace is exactly space, tab, line feed and carriage return.
    Slice trim() const noexcept;
    Slice trimStart() const noexcept;
    Slice trimEnd() const noexcept;

    // New texts under the culture-invariant simple case mapping.
    std::u16string lowerCase() const;
    std::u16string upperCase() const;
    void appendTo(std::u16string& builder) const;
    void appendLower(std::u16string& builder) const;
    void appendUpper(std::u16string& builder) const;

    // The words of the view, each a Slice of the same text (see words.h).
    WordRange words() const;

    // The number of leading code units on which a and b agree (n when they all do); compares
    // four units at a time.
    static int32_t firstMismatch(const char16_t* a, const char16_t* b, int32_t n) noexcept;

    // The sign of the first differing code unit as (a - b), or 0 over n units.
    static int compareOrdinal(const char16_t* a, const char16_t* b, int32_t n) noexcept {
        const int32_t k = firstMismatch(a, b, n);
        return k == n ? 0 : static_cast<int>(a[k]) - static_cast<int>(b[k]);
    }
    // The same on upper-case forms under the invariant simple mapping.
    static int compareIgnoreCase(const char16_t* a, const char16_t* b, int32_t n) noexcept;

private:
    constexpr Slice(const char16_t* buffer, int32_t bufferLength, int32_t index,
                    int32_t length) noexcept
        : m_buffer(buffer), m_bufferLength(bufferLength), m_index(index), m_length(length) {}

    Slice withRange(int32_t index, int32_t length) const noexcept {
        return {m_buffer, m_bufferLength, index, length};
    }
    static constexpr Slice wholeOf(const char16_t* data, size_t size) {
        if (size > static_cast<size_t>(INT32_MAX)) {
            throwTooLong();
        }
        const auto length = static_cast<int32_t>(size);
        return {data, length, 0, length};
    }
    [[noreturn]] static void throwTooLong();
    [[noreturn]] void throwOutsideText(int64_t newIndex) const;
    bool coversBuffer() const noexcept { return m_index == 0 && m_length == m_bufferLength; }

    const char16_t* m_buffer = nullptr;
    int32_t m_bufferLength = 0;
    int32_t m_index = 0;
    int32_t m_length = 0;
};

}  // namespace brisk::text

template <>
struct std::hash<brisk::text::Slice> {
    size_t operator()(const brisk::text::Slice& s) const noexcept {
        return static_cast<size_t>(static_cast<uint32_t>(s.GetHashCode()));
    }
};

namespace brisk::text {

// A text argument that may be absent, accepted from every text form for the length of one call
// (so it may name a temporary). It borrows; never store one.
class BRISK_GSL_POINTER TextArg {
public:
    constexpr TextArg(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
    TextArg(const std::u16string& text) noexcept   // NOLINT(google-explicit-constructor)
        : m_data(text.data()), m_size(text.size()) {}
    TextArg(std::u16string_view text) noexcept  // NOLINT(google-explicit-constructor)
        : m_data(text.data() == nullptr ? u"" : text.data()), m_size(text.size()) {}
    TextArg(const char16_t* text) noexcept  // NOLINT(google-explicit-constructor)
        : m_data(text), m_size(text == nullptr ? 0 : std::char_traits<char16_t>::length(text)) {}
    TextArg(const std::optional<std::u16string>& text) noexcept  // NOLINT
        : m_data(text ? text->data() : nullptr), m_size(text ? text->size() : 0) {}
    // The slice's code units; absent when its buffer is.
    TextArg(const Slice& text) noexcept  // NOLINT(google-explicit-constructor)
        : m_data(text.hasBuffer() ? text.begin() : nullptr),
          m_size(static_cast<size_t>(text.length())) {}

    bool present() const noexcept { return m_data != nullptr; }
    const char16_t* data() const noexcept { return m_data; }
    std::u16string_view view() const noexcept { return {m_data, m_size}; }
    // The view of the whole argument as a Slice (the default Slice when absent).
    Slice slice() const;

private:
    const char16_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace brisk::text
