// Util: the text library's static toolbox: the clamping rule shared by every view, the text hash,
// ignore-case equality, Slice makers, invariant formatting, {name} templates, lazy joins and the
// read-only list views.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "brisk/text/errors.h"
#include "brisk/text/join.h"
#include "brisk/text/list_views.h"
#include "brisk/text/saturate.h"

namespace brisk::text {

class Slice;
class TextArg;

// One argument of Util::format: absent (formats as nothing), a boolean, an integer, a floating
// number (a float stays a float, so that it shows its own shortest digits), a character or a
// text (borrowed for the call).
class FormatArg {
public:
    using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, float, char16_t,
                               std::u16string_view>;

    FormatArg(std::nullopt_t) noexcept {}                   // NOLINT
    FormatArg(bool value) noexcept : m_value(value) {}      // NOLINT
    FormatArg(char16_t value) noexcept : m_value(value) {}  // NOLINT
    FormatArg(double value) noexcept : m_value(value) {}    // NOLINT
    FormatArg(float value) noexcept : m_value(value) {}     // NOLINT
    template <std::signed_integral I>
    FormatArg(I value) noexcept : m_value(int64_t{value}) {}  // NOLINT
    template <std::unsigned_integral U>
    requires(!std::same_as<U, bool> && !std::same_as<U, char16_t>) FormatArg(U value)
    noexcept : m_value(uint64_t{value}) {}                             // NOLINT
    FormatArg(std::u16string_view value) noexcept : m_value(value) {}  // NOLINT
    FormatArg(const std::u16string& value) noexcept
        : m_value(std::u16string_view(value)) {}  // NOLINT
    FormatArg(const char16_t* value) noexcept     // NOLINT
        : m_value(value == nullptr ? Value() : Value(std::u16string_view(value))) {}
    FormatArg(const Slice& value) noexcept;  // NOLINT

    const Value& value() const noexcept { return m_value; }

private:
    Value m_value;
};

class Util {
public:
    Util() = delete;

    // Maps positions relative to the stretch (index, length) onto an absolute sub-stretch,
    // clamping instead of failing: negative positions count from the end, and an end at or
    // before the start gives an empty stretch. Worked in 64 bits, so that no argument value
    // overflows; a result beyond the 32-bit range is cut at its limit.
    static constexpr void bounds(int32_t index, int32_t length, int32_t start, int32_t& newIndex,
                                 int32_t& newLength) noexcept {
        if (length == 0) {
            newIndex = index;
            newLength = 0;
            return;
        }
        const int64_t s = relativeStart(length, start);
        setStretch(int64_t{index} + s, int64_t{index} + length, newIndex, newLength);
    }

    static constexpr void bounds(int32_t index, int32_t length, int32_t start, int32_t end,
                                 int32_t& newIndex, int32_t& newLength) noexcept {
        if (length == 0 || start == end) {
            newIndex = index;
            newLength = 0;
            return;
        }
        const int64_t s = relativeStart(length, start);
        int64_t e = 0;
        if (end < 0) {
            e = std::max(int64_t{length} + end, s);
        } else if (end > length) {
            e = length;
        } else {
            e = std::max(int64_t{end}, s);
        }
        setStretch(int64_t{index} + s, int64_t{index} + e, newIndex, newLength);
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
    static bool equal(TextArg left, TextArg right);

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

    // Composite formatting under the invariant culture: {index[,alignment][:format]} with
    // {{ and }} for literal braces; formats N, F, E, D, X, G, R (with optional digits) for
    // numbers. The general format (none, G, R) of a floating number gives the shortest digits
    // that read back, or as many significant digits as G asks for, in fixed notation unless the
    // exponent is -5 or less or at least that precision (at least 17 for a double, 9 for a float
    // without one).
    // A malformed text or an index beyond the arguments fails with FormatError.
    static std::u16string format(std::u16string_view formatString, std::span<const FormatArg> args);
    static std::u16string format(std::u16string_view formatString,
                                 std::initializer_list<FormatArg> args) {
        return format(formatString, std::span<const FormatArg>(args.begin(), args.size()));
    }
    static std::u16string& format(std::u16string& sb, std::u16string_view formatString,
                                  std::span<const FormatArg> args);
    static std::u16string& format(std::u16string& sb, std::u16string_view formatString,
                                  std::initializer_list<FormatArg> args) {
        return format(sb, formatString, std::span<const FormatArg>(args.begin(), args.size()));
    }

    // Replaces every {name} variable (name: one or more of _, A-Z, a-z, 0-9) with its value in
    // vars, or with "(UNDEFINED-name)". Values are not scanned again. Without a variable the
    // input is handed back as it is, without building anything; if anything fails, the error
    // goes to the exception log and the input is handed back unchanged. vars is any map from
    // std::u16string to std::u16string or std::optional<std::u16string> (absent: nothing).
    template <class Map>
    static std::u16string replace(std::u16string intStr, const Map& vars) {
        return replaceWith(std::move(intStr),
                           [&vars](std::u16string_view name, std::u16string& out) {
                               return lookUp(vars, name, out);
                           });
    }
    // An absent vars fails (and is logged) once a variable is found.
    template <class Map>
    static std::u16string replace(std::u16string intStr, const Map* vars) {
        return replaceWith(std::move(intStr),
                           [vars](std::u16string_view name, std::u16string& out) {
                               if (vars == nullptr) {
                                   throw ArgumentNullError("vars");
                               }
                               return lookUp(*vars, name, out);
                           });
    }

    // Where replace sends the errors it swallows. The default writes "<type>: <message>" to
    // stderr; the engine installs its exception log at start-up.
    using ExceptionSink = void (*)(const std::exception&);
    static void setExceptionSink(ExceptionSink sink) noexcept;
    static void logException(const std::exception& error) noexcept;

    // The lazy join of the character sequences of list with separator between them. A
    // container passed as an lvalue is borrowed (it must outlive the join), one passed as an
    // rvalue is taken over; neither is copied.
    template <std::ranges::viewable_range Separator, std::ranges::viewable_range List>
    static JoinView<std::views::all_t<Separator>, std::views::all_t<List>> join(
        Separator&& separator, List&& list) {
        return {std::views::all(std::forward<Separator>(separator)),
                std::views::all(std::forward<List>(list))};
    }

    // The key and the value of a map entry.
    template <class K, class V>
    static void Deconstruct(const std::pair<const K, V>& kv, K& key, V& value) {
        key = kv.first;
        value = kv.second;
    }

    // List views. A view of a SliceList looks through it to the list underneath.
    template <class T>
    static ListPtr<T> empty() {
        return std::make_shared<EmptyList<T>>();
    }
    template <class T>
    static ListPtr<T> single(T item) {
        return std::make_shared<SingleList<T>>(std::move(item));
    }
    // The vector itself as a read-only list: borrowed when passed as an lvalue (it must outlive
    // the list and its views, which see its later changes), taken over when passed as an
    // rvalue; its elements are never copied.
    template <class T>
    static std::shared_ptr<const VectorList<T>> seq(const std::vector<T>& list) {
        return std::make_shared<VectorList<T>>(list);
    }
    template <class T>
    static std::shared_ptr<const VectorList<T>> seq(std::vector<T>&& list) {
        return std::make_shared<VectorList<T>>(std::move(list));
    }

    template <class L>
    static ListPtr<typename L::value_type> range(const std::shared_ptr<L>& buf, int32_t start,
                                                 int32_t end) {
        using T = typename L::value_type;
        const Window<T> w = windowOf<T>(buf);
        int32_t newIndex = 0;
        int32_t newLength = 0;
        bounds(w.offset, w.count, start, end, newIndex, newLength);
        if (w.view != nullptr && newIndex == w.view->start() && newLength == w.view->length()) {
            return buf;
        }
        return std::make_shared<SliceList<T>>(w.under, newIndex, newLength);
    }

    template <class L>
    static ListPtr<typename L::value_type> segment(const std::shared_ptr<L>& buf, int32_t len) {
        using T = typename L::value_type;
        const Window<T> w = windowOf<T>(buf);
        if (len >= w.count) {
            return buf;
        }
        return std::make_shared<SliceList<T>>(w.under, w.offset, std::max(0, len));
    }

    template <class L>
    static ListPtr<typename L::value_type> slice(const std::shared_ptr<L>& buf, int32_t start) {
        using T = typename L::value_type;
        const Window<T> w = windowOf<T>(buf);
        if (start == 0 || w.count == 0) {
            return buf;
        }
        int32_t newIndex = 0;
        int32_t newLength = 0;
        bounds(w.offset, w.count, start, newIndex, newLength);
        return std::make_shared<SliceList<T>>(w.under, newIndex, newLength);
    }

    template <class L>
    static ListPtr<typename L::value_type> slice(const std::shared_ptr<L>& buf, int32_t start,
                                                 int32_t len) {
        using T = typename L::value_type;
        const Window<T> w = windowOf<T>(buf);
        if (w.count == 0) {
            return buf;
        }
        int32_t newIndex = w.offset;
        int32_t newLength = w.count;
        if (start != 0) {
            bounds(w.offset, w.count, start, newIndex, newLength);
        }
        newLength = std::max(0, std::min(newLength, len));
        if (newIndex == w.offset && newLength == w.count) {
            return buf;
        }
        return std::make_shared<SliceList<T>>(w.under, newIndex, newLength);
    }

    // Stores (buf, start, len) unchanged, without looking through views.
    template <class L>
    static ListPtr<typename L::value_type> sliceUnchecked(const std::shared_ptr<L>& buf,
                                                          int32_t start, int32_t len) {
        using T = typename L::value_type;
        if (buf == nullptr) {
            throw NullReferenceError();
        }
        return std::make_shared<SliceList<T>>(buf, start, len);
    }

private:
    template <class T>
    struct Window {
        ListPtr<T> under;
        int32_t offset = 0;
        int32_t count = 0;
        const SliceList<T>* view = nullptr;
    };

    template <class T, class L>
    static Window<T> windowOf(const std::shared_ptr<L>& buf) {
        static_assert(std::is_base_of_v<ReadOnlyList<T>, L>, "list views need a ReadOnlyList");
        if (buf == nullptr) {
            throw NullReferenceError();
        }
        const int32_t count = buf->Count();
        if (const auto* view = dynamic_cast<const SliceList<T>*>(buf.get())) {
            return {view->buffer(), view->start(), count, view};
        }
        return {buf, 0, count, nullptr};
    }

    using Lookup = std::function<bool(std::u16string_view name, std::u16string& out)>;
    static std::u16string replaceWith(std::u16string intStr, const Lookup& lookup);

    template <class Map>
    static bool lookUp(const Map& vars, std::u16string_view name, std::u16string& out) {
        const auto found = vars.find(typename Map::key_type(name));
        if (found == vars.end()) {
            return false;
        }
        using Mapped = std::decay_t<decltype(found->second)>;
        if constexpr (std::is_same_v<Mapped, std::optional<std::u16string>>) {
            if (found->second) {
                out.append(*found->second);
            }
        } else {
            out.append(found->second);
        }
        return true;
    }

    static constexpr int64_t relativeStart(int32_t length, int32_t start) noexcept {
        return start < 0 ? std::max<int64_t>(int64_t{length} + start, 0)
                         : std::min<int64_t>(start, length);
    }

    static constexpr void setStretch(int64_t first, int64_t last, int32_t& newIndex,
                                     int32_t& newLength) noexcept {
        newIndex = detail::saturate(first);
        newLength = detail::saturate(detail::saturate(last) - int64_t{newIndex});
    }
};

}  // namespace brisk::text
