// Enumerator: the explicit step-by-step walk that the library's sequences offer beside their
// iterators (moveNext, current). A walk cannot be restarted; ask the sequence for a new one.
#pragma once

#include <iterator>
#include <utility>

#include "brisk/text/errors.h"

namespace brisk::text {

// Holds its own copy of the iterator pair, and a copy of the current element, so that current()
// is defined at every step: the default value before the first moveNext and after the last.
// It borrows whatever the iterators borrow.
template <class Iterator, class Sentinel = Iterator>
class Enumerator {
public:
    using value_type = std::iter_value_t<Iterator>;

    Enumerator(Iterator first, Sentinel last) : m_next(std::move(first)), m_end(std::move(last)) {}

    // Advances to the next element; false after the last one.
    bool moveNext() {
        if (m_next == m_end) {
            m_current = value_type{};
            return false;
        }
        m_current = *m_next;
        ++m_next;
        return true;
    }

    // The element reached by the last successful moveNext.
    const value_type& current() const noexcept { return m_current; }

    [[noreturn]] void reset() { throw NotSupportedError(); }
    void dispose() noexcept {}

private:
    Iterator m_next;
    Sentinel m_end;
    value_type m_current{};
};

}  // namespace brisk::text
