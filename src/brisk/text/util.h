// Util: the text library's static toolbox: the clamping rule shared by every view, the text hash,
// ignore-case equality, Slice makers, invariant formatting, {name} templates, lazy joins and the
// read-only list views.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisk::text {

class Slice;

class Util {
public:
    Util() = delete;

    // Maps positions relative to the stretch (index, length) onto an absolute sub-stretch,
    // clamping instead of failing: negative positions count from the end, and an end at or
    // before the start gives an empty stretch.
    static constexpr void bounds(int32_t index, int32_t length, int32_t start, int32_t& newIndex,
                                 int32_t& newLength) noexcept {
        if (length == 0) {
            newIndex = index;
            newLength = 0;
            return;
        }
        const int32_t s = relativeStart(length, start);
        newIndex = index + s;
        newLength = length - s;
    }

    static constexpr void bounds(int32_t index, int32_t length, int32_t start, int32_t end,
                                 int32_t& newIndex, int32_t& newLength) noexcept {
        if (length == 0 || start == end) {
            newIndex = index;
            newLength = 0;
            return;
        }
        const int32_t s = relativeStart(length, start);
        int32_t e = 0;
        if (end < 0) {
            e = std::max(length + end, s);
        } else if (end > length) {
            e = length;
        } else {
            e = std::max(end, s);
        }
        newIndex = index + s;
        newLength = e - s;
    }

    // The library's text hash (two interleaved djb2 lanes) over UTF-16 code units.
    static constexpr int32_t hashCode(std::u16string_view str) noexcept {
        uint32_t h1 = 5381;
        uint32_t h2 = 5381;
        const size_t n = str.size();
        size_t k = 0;
        for (; k + 1 < n; k += 2) {
            h1 = (h1 * 33U) ^ str[k];
            h2 = (h2 * 33U) ^ str[k + 1];
        }
        if (k < n) {
            h1 = (h1 * 33U) ^ str[k];
        }
        return static_cast<int32_t>(h1 + h2 * 1566083941U);
    }

    // Ordinal-ignore-case equality; two absent texts are equal, absent and present are not.
    static bool equal(const std::optional<std::u16string>& left,
                      const std::optional<std::u16string>& right) noexcept;
    static bool equal(std::u16string_view left, std::u16string_view right) noexcept;

    // Slice makers over a text; see slice.h for the operations they call.
    static Slice slice(const std::u16string& buf);
    static Slice slice(const std::u16string& buf, int32_t start);
    static Slice slice(const std::u16string& buf, int32_t start, int32_t len);
    static Slice range(const std::u16string& buf, int32_t start, int32_t end);
    static Slice segment(const std::u16string& buf, int32_t len);
    static Slice sliceUnchecked(const std::u16string& buf, int32_t start, int32_t len);
    static Slice slice(std::u16string&&) = delete;
    static Slice slice(std::u16string&&, int32_t) = delete;
    static Slice slice(std::u16string&&, int32_t, int32_t) = delete;
    static Slice range(std::u16string&&, int32_t, int32_t) = delete;
    static Slice segment(std::u16string&&, int32_t) = delete;
    static Slice sliceUnchecked(std::u16string&&, int32_t, int32_t) = delete;

private:
    static constexpr int32_t relativeStart(int32_t length, int32_t start) noexcept {
        return start < 0 ? std::max(length + start, 0) : std::min(start, length);
    }
};

}  // namespace brisk::text
