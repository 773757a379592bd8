// Ref: a small mutable box that several holders share (through a shared_ptr or a reference) to
// see and change one value. Not synchronised.
#pragma once

#include <utility>

namespace brisk::text {

template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T initial) : value(std::move(initial)) {}

    operator const T&() const noexcept { return value; }  // NOLINT(google-explicit-constructor)

    T value{};
};

}  // namespace brisk::text
