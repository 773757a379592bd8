// Enumerator: the explicit step-by-step walk that the library's sequences offer beside their
// iterators (moveNext, current). A walk cannot be restarted; ask the sequence for a new one.
#pragma once

#include <utility>

#include "brisk/text/errors.h"

namespace brisk::text {

// Holds its own copy of the iterator pair; it borrows whatever the iterators borrow.
template <class Iterator, class Sentinel = Iterator>
class Enumerator {
public:
    Enumerator(Iterator first, Sentinel last) : m_next(std::move(first)), m_end(std::move(last)) {}

    // Advances to the next element; false after the last one.
    bool moveNext() {
        if (m_started && !(m_current == m_end)) {
            ++m_current;
        }
        if (!m_started) {
            m_current = m_next;
            m_started = true;
        }
        return !(m_current == m_end);
    }

    // The element reached by the last successful moveNext.
    decltype(auto) current() const { return *m_current; }

    [[noreturn]] void reset() { throw NotSupportedError(); }
    void dispose() noexcept {}

private:
    Iterator m_next;
    Iterator m_current{};
    Sentinel m_end;
    bool m_started = false;
};

}  // namespace brisk::text
