// Words: counting and walking the words of a text without copying. A word starts at a letter or
// decimal digit and runs over letters, digits, apostrophes and hyphen-minus signs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "brisk/text/enumerator.h"
#include "brisk/text/pointer_attribute.h"
#include "brisk/text/slice.h"

namespace brisk::text {

namespace detail {

// One scan of the stretch [start, start + length) of a text. The stretch is not clamped: the scan
// reads up to the last position it may read (limit), and reaching that limit short of the
// stretch's end fails there, as reading the next code unit would. So an empty stretch reads
// nothing and never fails, wherever it lies and whether the text is present or not.
class BRISK_GSL_POINTER WordScan {
public:
    WordScan() = default;
    WordScan(std::u16string_view text, bool present, int32_t start, int32_t length) noexcept;

    // Finds the next word at or after next: true with its start in wordStart and next moved
    // just behind it; false at the end of the stretch.
    bool find(int32_t& next, int32_t& wordStart) const;

    std::u16string_view text() const noexcept { return m_text; }

private:
    // Throws what reading at the limit throws, when the limit falls short of the end.
    void atLimit() const;

    std::u16string_view m_text;
    bool m_present = true;
    int32_t m_limit = 0;
    bool m_short = false;
};

}  // namespace detail

// The lazy sequence of the words of a stretch of a text, each a Slice of that text. It borrows
// the text, which must outlive it and the slices it yields. Every enumeration starts over.
class BRISK_GSL_POINTER WordRange {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Slice;
        using difference_type = std::ptrdiff_t;
        using pointer = const Slice*;
        using reference = const Slice&;

        iterator() = default;
        reference operator*() const noexcept { return m_current; }
        pointer operator->() const noexcept { return &m_current; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        // Iterators are equal when both are at the end or at the same word.
        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.m_done == b.m_done && (a.m_done || a.m_next == b.m_next);
        }

    private:
        friend class WordRange;
        iterator(const detail::WordScan& scan, int32_t start);
        void advance();

        detail::WordScan m_scan;
        int32_t m_next = 0;
        Slice m_current;
        bool m_done = true;
    };

    WordRange(std::u16string_view text, bool present, int32_t start, int32_t length) noexcept
        : m_text(text), m_present(present), m_start(start), m_length(length) {}

    // The first word. A stretch outside the text fails when the walk reaches the outside.
    iterator begin() const;
    iterator end() const noexcept { return {}; }
    Enumerator<iterator> GetEnumerator() const { return {begin(), end()}; }

private:
    std::u16string_view m_text;
    bool m_present;
    int32_t m_start;
    int32_t m_length;
};

class Words {
public:
    Words() = delete;

    // The number of words in the text or in [start, start + length) of it: as many as words
    // yields. The stretch is not clamped: when the count reaches a code unit outside it, an
    // absent text fails with NullReferenceError and a present one with IndexOutOfRangeError.
    static int32_t count(TextArg text);
    static int32_t count(TextArg text, int32_t start, int32_t length);

    static WordRange words(const std::u16string& text);
    static WordRange words(std::u16string_view text);
    static WordRange words(const char16_t* text);
    static WordRange words(const std::optional<std::u16string>& text);
    static WordRange words(const std::u16string& text, int32_t start, int32_t length);
    static WordRange words(std::u16string_view text, int32_t start, int32_t length);
    static WordRange words(const std::optional<std::u16string>& text, int32_t start,
                           int32_t length);
    static WordRange words(std::u16string&&) = delete;
    static WordRange words(std::u16string&&, int32_t, int32_t) = delete;
    static WordRange words(std::optional<std::u16string>&&) = delete;
    static WordRange words(std::optional<std::u16string>&&, int32_t, int32_t) = delete;

private:
    friend class detail::WordScan;
    // Moves start to the next word start before end; false when there is none.
    static bool wordStart(std::u16string_view text, int32_t& start, int32_t end) noexcept;
    // The position just behind the word that begins at start.
    static int32_t wordEnd(std::u16string_view text, int32_t start, int32_t end) noexcept;
};

}  // namespace brisk::text
