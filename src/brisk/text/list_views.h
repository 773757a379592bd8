// Read-only lists and the windows onto them: the list counterpart of Slice. A window never stacks
// on another window; it always names the list underneath with absolute positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "brisk/text/enumerator.h"
#include "brisk/text/errors.h"
#include "brisk/text/saturate.h"

namespace brisk::text {

namespace detail {
[[noreturn]] inline void throwIndexOutOfRange() {
    throw ArgumentOutOfRangeError("Index was out of range.", "index");
}
}  // namespace detail

// The read-only list interface. Lists are shared through std::shared_ptr: a window keeps the
// list underneath alive, and reflects later changes of it.
template <class T>
class ReadOnlyList {
public:
    using value_type = T;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        iterator() = default;
        iterator(const ReadOnlyList* list, int32_t position) : m_list(list), m_position(position) {}
        reference operator*() const { return (*m_list)[m_position]; }
        pointer operator->() const { return &(*m_list)[m_position]; }
        iterator& operator++() {
            ++m_position;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++m_position;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.m_position == b.m_position;
        }

    private:
        const ReadOnlyList* m_list = nullptr;
        int32_t m_position = 0;
    };

    ReadOnlyList() = default;
    ReadOnlyList(const ReadOnlyList&) = delete;
    ReadOnlyList& operator=(const ReadOnlyList&) = delete;
    virtual ~ReadOnlyList() = default;

    virtual const T& operator[](int32_t index) const = 0;
    virtual int32_t Count() const = 0;

    // The count is taken when the walk starts.
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, Count()}; }
    Enumerator<iterator> GetEnumerator() const { return {begin(), end()}; }
};

template <class T>
using ListPtr = std::shared_ptr<const ReadOnlyList<T>>;

// The list with no elements.
template <class T>
class EmptyList final : public ReadOnlyList<T> {
public:
    const T& operator[](int32_t) const override { detail::throwIndexOutOfRange(); }
    int32_t Count() const override { return 0; }
};

// The list whose only element is value; it owns the value.
template <class T>
class SingleList final : public ReadOnlyList<T> {
public:
    explicit SingleList(T value) : m_value(std::move(value)) {}
    const T& operator[](int32_t index) const override {
        if (index != 0) {
            detail::throwIndexOutOfRange();
        }
        return m_value;
    }
    int32_t Count() const override { return 1; }

private:
    T m_value;
};

// A vector seen as a read-only list without copying its elements: either borrowed (the vector
// must outlive the list) or taken over and owned.
template <class T>
class VectorList final : public ReadOnlyList<T> {
public:
    explicit VectorList(const std::vector<T>& borrowed) : m_items(&borrowed) {}
    explicit VectorList(std::vector<T>&& owned) : m_owned(std::move(owned)), m_items(&m_owned) {}
    const T& operator[](int32_t index) const override {
        if (index < 0 || static_cast<size_t>(index) >= m_items->size()) {
            detail::throwIndexOutOfRange();
        }
        return (*m_items)[static_cast<size_t>(index)];
    }
    int32_t Count() const override { return static_cast<int32_t>(m_items->size()); }
    const std::vector<T>& items() const noexcept { return *m_items; }

private:
    std::vector<T> m_owned;
    const std::vector<T>* m_items;
};

// The elements buffer[start] ... buffer[start + length - 1]. The indexer does not compare index
// with length; only the list underneath checks its own bounds.
template <class T>
class SliceList final : public ReadOnlyList<T> {
public:
    SliceList(ListPtr<T> buffer, int32_t start, int32_t length)
        : m_buffer(std::move(buffer)), m_start(start), m_length(length) {}

    // A position beyond the 32-bit range is cut at its limit, where every list fails.
    const T& operator[](int32_t index) const override {
        return (*m_buffer)[detail::saturate(int64_t{m_start} + index)];
    }
    int32_t Count() const override { return m_length; }

    const ListPtr<T>& buffer() const noexcept { return m_buffer; }
    int32_t start() const noexcept { return m_start; }
    int32_t length() const noexcept { return m_length; }

private:
    ListPtr<T> m_buffer;
    int32_t m_start;
    int32_t m_length;
};

}  // namespace brisk::text
