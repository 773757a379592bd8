// JoinView: the lazy character sequence of Util::join, the elements of a list of character
// sequences with a separator between them. Nothing is read until it is walked.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>

#include "brisk/text/enumerator.h"

namespace brisk::text {

// Holds the separator and the list as views: Util::join makes a borrowing view of a container
// passed as an lvalue (it must outlive the join) and an owning one of a container passed as an
// rvalue. The list's elements must be lvalues, such as the strings of a container. Every walk
// starts over from the list.
template <std::ranges::forward_range Separator, std::ranges::input_range List>
class JoinView {
    using OuterIterator = std::ranges::iterator_t<const List>;
    using Element = std::ranges::range_reference_t<const List>;
    using ElementIterator = std::ranges::iterator_t<std::remove_reference_t<Element>>;
    using ElementSentinel = std::ranges::sentinel_t<std::remove_reference_t<Element>>;
    using SeparatorIterator = std::ranges::iterator_t<const Separator>;

public:
    JoinView(Separator separator, List list)
        : m_separator(std::move(separator)), m_list(std::move(list)) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char16_t;
        using difference_type = std::ptrdiff_t;
        using reference = char16_t;
        using pointer = void;

        iterator() = default;
        explicit iterator(const JoinView* view)
            : m_view(view),
              m_outer(std::ranges::begin(view->m_list)),
              m_outerEnd(std::ranges::end(view->m_list)) {
            if (m_outer == m_outerEnd) {
                m_view = nullptr;
                return;
            }
            enterElement();
            settle();
        }

        char16_t operator*() const {
            return m_inSeparator ? static_cast<char16_t>(*m_separatorAt)
                                 : static_cast<char16_t>(**m_elementAt);
        }
        iterator& operator++() {
            if (m_inSeparator) {
                ++m_separatorAt;
            } else {
                ++*m_elementAt;
            }
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        // Only the end compares equal to the end; a walk is a single pass.
        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.m_view == nullptr && b.m_view == nullptr;
        }

    private:
        void enterElement() {
            m_inSeparator = false;
            m_elementAt.emplace(std::ranges::begin(*m_outer));
            m_elementEnd.emplace(std::ranges::end(*m_outer));
        }

        // Moves to the next character to yield, or to the end.
        void settle() {
            while (true) {
                if (m_inSeparator) {
                    if (m_separatorAt != std::ranges::end(m_view->m_separator)) {
                        return;
                    }
                    enterElement();
                    continue;
                }
                if (*m_elementAt != *m_elementEnd) {
                    return;
                }
                m_elementAt.reset();
                m_elementEnd.reset();
                if (++m_outer == m_outerEnd) {
                    m_view = nullptr;
                    return;
                }
                m_inSeparator = true;
                m_separatorAt = std::ranges::begin(m_view->m_separator);
            }
        }

        const JoinView* m_view = nullptr;
        OuterIterator m_outer{};
        OuterIterator m_outerEnd{};
        bool m_inSeparator = false;
        SeparatorIterator m_separatorAt{};
        std::optional<ElementIterator> m_elementAt;
        std::optional<ElementSentinel> m_elementEnd;
    };

    iterator begin() const { return iterator(this); }
    iterator end() const { return {}; }
    Enumerator<iterator> GetEnumerator() const { return {begin(), end()}; }

private:
    Separator m_separator;
    List m_list;
};

}  // namespace brisk::text
