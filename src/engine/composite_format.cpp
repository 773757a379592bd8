/*
 * Expands a pattern in one pass from left to right. formatComposite copies literal text and hands
 * each placeholder to readPlaceholder, which moves the shared position past the closing brace.
 * formatArgument then picks plain text or a fixed number of decimals, and appendAligned pads the
 * result. Fixed decimals are computed on a Decimal rather than in binary floating point, so
 * integers of 64 bits keep every digit. Bad patterns, indexes and format specifiers end in a
 * FormatError, and no partial text is returned.
 */
#include "engine/composite_format.h"

#include <charconv>
#include <cmath>
#include <string>

#include "brisk/text/util.h"
#include "engine/number_format.h"

namespace engine {

namespace {

// One parsed placeholder. The format is a view into the pattern, so it is valid only as long as
// the pattern's text.
struct Placeholder {
    std::size_t index = 0;
    long width = 0;  // negative: left-aligned
    std::u16string_view format;
};

[[noreturn]] void badPattern() {
    throw FormatError("Input string was not in a correct format.");
}

// Reads digits from i on and leaves i at the first character that is not one; no digit at all is
// an error. The limit is tested after each digit, so value cannot overflow however long the run
// is, and the result fits a long.
std::size_t readNumber(std::u16string_view pattern, std::size_t& i) {
    const std::size_t begin = i;
    std::size_t value = 0;
    while (i < pattern.size() && pattern[i] >= u'0' && pattern[i] <= u'9') {
        value = value * 10 + static_cast<std::size_t>(pattern[i] - u'0');
        if (value > 1000000) {
            badPattern();
        }
        ++i;
    }
    if (i == begin) {
        badPattern();
    }
    return value;
}

// Reads "index[,width][:format]}" after the opening brace.
Placeholder readPlaceholder(std::u16string_view pattern, std::size_t& i) {
    Placeholder placeholder;
    placeholder.index = readNumber(pattern, i);
    if (i < pattern.size() && pattern[i] == u',') {
        ++i;
        // The sign is taken here because readNumber accepts digits only: "{0,-8}" gives the width
        // -8, "{0,8}" gives 8.
        const bool left = i < pattern.size() && pattern[i] == u'-';
        i += left ? 1 : 0;
        const auto width = static_cast<long>(readNumber(pattern, i));
        placeholder.width = left ? -width : width;
    }
    if (i < pattern.size() && pattern[i] == u':') {
        // The format runs to the next brace of either kind. An opening brace ends it too and then
        // fails the check for the closing one, so a format cannot contain braces.
        const std::size_t begin = ++i;
        while (i < pattern.size() && pattern[i] != u'}' && pattern[i] != u'{') {
            ++i;
        }
        placeholder.format = pattern.substr(begin, i - begin);
    }
    if (i >= pattern.size() || pattern[i] != u'}') {
        badPattern();
    }
    ++i;
    return placeholder;
}

// Widens char by char, which is right for ASCII only; the callers pass number text.
std::u16string ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Puts a comma wherever the count of integer digits still to come is a multiple of three. For
// "-1234567.89" the integer part is "1234567", with commas before positions 1 and 4, giving
// "-1,234,567.89". The sign and the fraction are set aside first so that they are not counted.
std::string groupThousands(const std::string& fixed) {
    const bool negative = fixed.starts_with('-');
    const auto point = fixed.find('.');
    const std::string integer = fixed.substr(
        negative ? 1 : 0, (point == std::string::npos ? fixed.size() : point) - (negative ? 1 : 0));
    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(integer[i]);
    }
    return (negative ? "-" : "") + grouped +
           (point == std::string::npos ? "" : fixed.substr(point));
}

std::u16string nonFinite(double value) {
    return std::isnan(value) ? u"NaN" : value > 0 ? u"Infinity" : u"-Infinity";
}

std::string shortest(double value, std::chars_format form) {
    // In fixed notation the longest double takes fewer than 330 characters, so the buffer holds
    // any finite value.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, form);
    return std::string(buffer, result.ptr);
}

// The argument as an exact decimal for the numeric formats.
Decimal asDecimal(const FormatArgument& argument) {
    if (const auto* value = std::get_if<std::int64_t>(&argument)) {
        return Decimal(*value);
    }
    if (const auto* value = std::get_if<std::uint64_t>(&argument)) {
        // Goes through text because Decimal's integer constructor takes a signed value, which
        // cannot hold the upper half of this range.
        return Decimal::parse(std::to_string(*value));
    }
    if (const auto* value = std::get_if<double>(&argument)) {
        // Fixed notation is required here: Decimal::parse rejects an exponent.
        return Decimal::parse(shortest(*value, std::chars_format::fixed));
    }
    if (const auto* value = std::get_if<float>(&argument)) {
        return Decimal::parse(shortest(static_cast<double>(*value), std::chars_format::fixed));
    }
    if (const auto* value = std::get_if<Decimal>(&argument)) {
        return *value;
    }
    // Only a text argument gets here, so "{0:N2}" with a text is an error rather than being
    // ignored.
    throw FormatError("Format specifier was invalid.");
}

// Formats with N or F; the caller has checked the letter, so format is not empty. "N" gives two
// decimals, "N0" none, and "N2x" is rejected because readNumber stops before the end.
std::u16string formatNumber(const FormatArgument& argument, std::u16string_view format,
                            FormatCulture culture) {
    const char16_t kind = format[0];
    int decimals = 2;
    if (format.size() > 1) {
        std::size_t i = 1;
        const auto digits = readNumber(format, i);
        if (i != format.size() || digits > 99) {
            throw FormatError("Format specifier was invalid.");
        }
        decimals = static_cast<int>(digits);
    }
    // Infinities and NaN must leave before asDecimal, since their text is not a number that
    // Decimal::parse accepts.
    if (const auto* value = std::get_if<double>(&argument); value && !std::isfinite(*value)) {
        return nonFinite(*value);
    }
    if (const auto* value = std::get_if<float>(&argument); value && !std::isfinite(*value)) {
        return nonFinite(*value);
    }
    const bool grouped = kind == u'N' || kind == u'n';
    // The current culture's separators come from formatFixed; the invariant ones are written below
    // with a comma and a point.
    if (culture == FormatCulture::Current) {
        return formatFixed(asDecimal(argument), decimals, grouped);
    }
    const std::string fixed = asDecimal(argument).toFixed(decimals);
    return ascii(grouped ? groupThousands(fixed) : fixed);
}

// The invariant general format is the text library's; only the names of the non-finite
// values are this formatter's own.
template <class F>
std::u16string general(F value) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    // F stays float or double up to this call, so the shortest text is chosen for the argument's
    // own type: 0.1f gives "0.1", not the digits of the widened double.
    return brisk::text::Util::format(u"{0}", {value});
}

std::u16string formatPlain(const FormatArgument& argument, FormatCulture culture) {
    struct Visitor {
        std::u16string operator()(std::int64_t value) const { return ascii(std::to_string(value)); }
        std::u16string operator()(std::uint64_t value) const {
            return ascii(std::to_string(value));
        }
        std::u16string operator()(double value) const { return general(value); }
        std::u16string operator()(float value) const { return general(value); }
        std::u16string operator()(const Decimal& value) const { return ascii(value.toString()); }
        std::u16string operator()(std::u16string_view value) const { return std::u16string(value); }
    };
    std::u16string text = std::visit(Visitor{}, argument);
    // Only numbers with a fraction show a separator that depends on the culture.
    const bool fractional = std::holds_alternative<double>(argument) ||
                            std::holds_alternative<float>(argument) ||
                            std::holds_alternative<Decimal>(argument);
    if (culture == FormatCulture::Current && fractional) {
        // The point is replaced after formatting, so the digits are the same in both cultures. A
        // text argument such as "a.b" is not fractional and keeps its point.
        if (const auto point = text.find(u'.'); point != std::u16string::npos) {
            text.replace(point, 1, currentDecimalSeparator());
        }
    }
    return text;
}

std::u16string formatArgument(const FormatArgument& argument, std::u16string_view format,
                              FormatCulture culture) {
    if (format.empty()) {
        return formatPlain(argument, culture);
    }
    // The cast keeps only the low byte, so U+014E would pass for 'N' (0x4E); the test against 128
    // rules such characters out.
    if (std::string_view("NnFf").find(static_cast<char>(format[0])) != std::string_view::npos &&
        format[0] < 128) {
        return formatNumber(argument, format, culture);
    }
    throw FormatError("Format specifier was invalid.");
}

// The width is a minimum: longer text is never cut. Length counts UTF-16 units, so a surrogate
// pair counts as two. "ab" with width 5 gets three spaces in front, with -5 three behind.
void appendAligned(std::u16string& out, const std::u16string& text, long width) {
    const auto length = static_cast<long>(text.size());
    const long pad = std::abs(width) - length;
    if (pad > 0 && width > 0) {
        out.append(static_cast<std::size_t>(pad), u' ');
    }
    out += text;
    if (pad > 0 && width < 0) {
        out.append(static_cast<std::size_t>(pad), u' ');
    }
}

}  // namespace

std::u16string formatComposite(std::u16string_view pattern, std::span<const FormatArgument> args,
                               FormatCulture culture) {
    std::u16string out;
    out.reserve(pattern.size() + 16);
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char16_t c = pattern[i];
        if (c == u'}') {
            // A closing brace outside a placeholder must be doubled; a single one is an error,
            // also at the end of the pattern.
            if (i + 1 >= pattern.size() || pattern[i + 1] != u'}') {
                badPattern();
            }
            out.push_back(u'}');
            i += 2;
        } else if (c == u'{') {
            // Tested before a placeholder is read, so "{{0}}" yields the literal "{0}".
            if (i + 1 < pattern.size() && pattern[i + 1] == u'{') {
                out.push_back(u'{');
                i += 2;
                continue;
            }
            ++i;
            const Placeholder placeholder = readPlaceholder(pattern, i);
            if (placeholder.index >= args.size()) {
                throw FormatError(
                    "Index (zero based) must be greater than or equal to zero and less than the "
                    "size of the argument list.");
            }
            // The argument's text goes straight to the output and is not scanned again, so braces
            // inside it stay as they are.
            appendAligned(out, formatArgument(args[placeholder.index], placeholder.format, culture),
                          placeholder.width);
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace engine
