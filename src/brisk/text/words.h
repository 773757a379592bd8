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
        iterator(std::u16string_view text, int32_t start, int32_t end);
        void advance();

        std::u16string_view m_text;
        int32_t m_next = 0;
        int32_t m_end = 0;
        Slice m_current;
        bool m_done = true;
    };

    WordRange(std::u16string_view text, bool present, int32_t start, int32_t length) noexcept
        : m_text(text), m_present(present), m_start(start), m_length(length) {}

    // The first word; fails when the stretch lies outside the text.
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

    // The number of words in the text or in [start, start + length) of it. The stretch is not
    // clamped: an absent text fails with NullReferenceError, a stretch outside the text with
    // IndexOutOfRangeError.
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
    friend class WordRange;
    // Moves start to the next word start before end; false when there is none.
    static bool wordStart(std::u16string_view text, int32_t& start, int32_t end) noexcept;
    // The position just behind the word that begins at start.
    static int32_t wordEnd(std::u16string_view text, int32_t start, int32_t end) noexcept;
    static void checkStretch(std::u16string_view text, bool present, int32_t start, int32_t length);
};

}  // namespace brisk::text
