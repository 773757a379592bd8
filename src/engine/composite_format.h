// Composite formatting: "Done: {0}/{1}" with arguments by index. A placeholder is
// {index[,width][:format]}, the format N<digits> (grouped) or F<digits> (not grouped), two
// decimals when the digits are left out; "{{" and "}}" are literal braces.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "engine/decimal.h"

namespace engine {

// A malformed pattern or a placeholder without an argument.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using FormatArgument =
    std::variant<std::int64_t, std::uint64_t, double, float, Decimal, std::u16string_view>;

// Whose conventions the numbers follow: the invariant culture's or the current one's.
enum class FormatCulture { Invariant, Current };

std::u16string formatComposite(std::u16string_view pattern, std::span<const FormatArgument> args,
                               FormatCulture culture = FormatCulture::Invariant);

namespace detail {
template <class T>
FormatArgument toFormatArgument(const T& value) {
    if constexpr (std::same_as<T, bool>) {
        static_assert(!std::same_as<T, bool>, "format a bool as text");
    } else if constexpr (std::signed_integral<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::unsigned_integral<T>) {
        return static_cast<std::uint64_t>(value);
    } else if constexpr (std::same_as<T, float>) {
        return value;
    } else if constexpr (std::floating_point<T>) {
        return static_cast<double>(value);
    } else if constexpr (std::same_as<T, Decimal>) {
        return value;
    } else {
        return std::u16string_view(value);
    }
}
}  // namespace detail

// Arguments: integers, floating point (the text library's general format: the shortest text
// that reads back as the argument's own type, in fixed notation unless the exponent is -5 or
// less or beyond the digits the type needs), Decimal, UTF-16 texts.
template <class... Args>
std::u16string formatInvariant(std::u16string_view pattern, const Args&... args) {
    const FormatArgument list[] = {detail::toFormatArgument(args)..., FormatArgument{}};
    return formatComposite(pattern, std::span<const FormatArgument>(list, sizeof...(Args)));
}

// The same under the current culture ("{0:N2}B" gives "1.023,00B" in German).
template <class... Args>
std::u16string formatCurrentCulture(std::u16string_view pattern, const Args&... args) {
    const FormatArgument list[] = {detail::toFormatArgument(args)..., FormatArgument{}};
    return formatComposite(pattern, std::span<const FormatArgument>(list, sizeof...(Args)),
                           FormatCulture::Current);
}

}  // namespace engine
