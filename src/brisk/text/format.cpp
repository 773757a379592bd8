// Util::format: composite formatting under invariant-culture rules (dot decimal separator,
// comma groups of three), independent of the process locale.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "brisk/text/util.h"

namespace brisk::text {

namespace {

// Shared by the placeholder parser and parsePattern, so a stray brace and a non-digit in a
// precision give the same text.
const char* const kBadFormat = "Input string was not in a correct format.";

// A parsed pattern such as "N2". Precision -1 means none was given, which differs from 0: F shows
// two decimals, F0 shows none.
struct Pattern {
    char letter = 0;  // 0: general
    int precision = -1;
};

// Widens char by char with no decoding, so the input must be ASCII, as the digits, signs and
// letters built here are.
std::u16string widen(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

// Splits a pattern into its letter and an optional precision of 0 to 99: "N2" gives N and 2, and
// an empty pattern gives the general format. Whether the letter suits the value is left to
// formatFloating and formatInteger.
Pattern parsePattern(std::u16string_view pattern) {
    Pattern parsed;
    if (pattern.empty()) {
        return parsed;
    }
    parsed.letter = static_cast<char>(pattern[0]);
    if (pattern.size() > 1) {
        int digits = 0;
        for (const char16_t c : pattern.substr(1)) {
            if (c < u'0' || c > u'9') {
                throw FormatError(kBadFormat);
            }
            digits = digits * 10 + (c - u'0');
            // Tested after each digit, so a long run of digits is refused before the int can
            // overflow.
            if (digits > 99) {
                throw FormatError("Format specifier was invalid.");
            }
        }
        parsed.precision = digits;
    }
    // The cast to char above keeps only the low byte, so without this test U+0146 would pass for F
    // (0x46).
    if (pattern[0] > 0x7F) {
        throw FormatError(kBadFormat);
    }
    return parsed;
}

// Takes bare digits, with no sign or point. The first group holds what is left over from threes:
// "1234567" has firstGroup 1, so commas go before positions 1 and 4, giving "1,234,567".
std::string groupThousands(std::string digits) {
    std::string grouped;
    const size_t firstGroup = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    for (size_t k = 0; k < digits.size(); ++k) {
        // The k >= firstGroup test matters because the subtraction is unsigned: for "12345" at k =
        // 1, 1 - 2 wraps to a multiple of three and would put a comma after the first digit.
        if (k != 0 && (k - firstGroup) % 3 == 0 && k >= firstGroup) {
            grouped += ',';
        }
        grouped += digits[k];
    }
    return grouped;
}

// "-123.45" -> "-123,456.45" style grouping of the integer digits.
std::string withGroups(const std::string& number) {
    // The sign is set aside so that it doesn't count as a digit; otherwise "-123" would group as
    // "-,123".
    const bool negative = !number.empty() && number[0] == '-';
    const std::string body = negative ? number.substr(1) : number;
    const size_t dot = body.find('.');
    const std::string integer = body.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : body.substr(dot);
    std::string grouped = negative ? std::string(1, '-') : std::string();
    grouped.append(groupThousands(integer)).append(fraction);
    return grouped;
}

// The exact decimal expansion of |value| as integer digits and fraction digits: every double
// has a finite one, at most 1074 fraction digits long.
void exactDigits(double value, std::string& integer, std::string& fraction) {
    // Room for the largest double: 309 integer digits, the point and 1074 fraction digits make
    // 1384 characters.
    char buffer[1500];
    // Asking for all 1074 places keeps to_chars from rounding, so roundDigits later rounds once,
    // on exact digits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, 1074);
    if (result.ec != std::errc()) {
        throw FormatError("number too large to format");
    }
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t dot = text.find('.');
    integer = std::string(text.substr(0, dot));
    fraction = dot == std::string_view::npos ? std::string() : std::string(text.substr(dot + 1));
}

// The first keep digits, rounded half away from zero on the digits behind them (the platform's
// rule for formatted numbers); one digit longer when the rounding carries out.
std::string roundDigits(const std::string& digits, size_t keep) {
    // Short input is filled with zeros to keep digits: "12" kept to 4 becomes "1200".
    std::string kept = digits.substr(0, std::min(keep, digits.size()));
    kept.append(keep - kept.size(), '0');
    // The first dropped digit alone settles rounding half away from zero; the digits behind it
    // cannot change the outcome.
    if (keep >= digits.size() || digits[keep] < '5') {
        return kept;
    }
    // Carries leftwards through nines. "996" kept to 2 starts as "99", turns into "00" and leaves
    // the loop, and the inserted 1 makes it "100". With keep 0 the loop doesn't run and the result
    // is "1".
    for (size_t k = kept.size(); k-- > 0;) {
        if (kept[k] != '9') {
            ++kept[k];
            return kept;
        }
        kept[k] = '0';
    }
    kept.insert(kept.begin(), '1');
    return kept;
}

// Rounds integer and fraction digits as one string, so a carry crosses the point by itself. For
// 0.125 and two places, "0125..." is kept to three digits, "012", and the 5 behind them makes it
// "013", shown as "0.13".
std::string fixed(double value, int precision) {
    std::string integer;
    std::string fraction;
    exactDigits(value, integer, fraction);
    const auto places = static_cast<size_t>(precision);
    const std::string rounded = roundDigits(integer + fraction, integer.size() + places);
    // Counts the places from the end because a carry may have added a leading digit: 9.5 with no
    // places rounds to "10", not "1".
    std::string text = rounded.substr(0, rounded.size() - places);
    if (places > 0) {
        text.push_back('.');
        text.append(rounded, rounded.size() - places, places);
    }
    // A value that rounds to zero shows no sign.
    if (std::signbit(value) && text.find_first_not_of("0.") != std::string::npos) {
        text.insert(text.begin(), '-');
    }
    return text;
}

// A number as decimal digits d1 d2 ... and the exponent of d1: d1.d2... x 10^exponent. Zero is
// the single digit 0 with exponent 0.
struct Digits {
    std::string digits;
    long exponent = 0;

    // Leaves a single 0 when every digit is zero. The exponent stays valid because it belongs to
    // the first digit. digits must not be empty.
    void dropTrailingZeros() {
        const size_t last = digits.find_last_not_of('0');
        digits.resize(last == std::string::npos ? 1 : last + 1);
    }
};

// The first count significant digits of |value|'s exact expansion, rounded half away from zero.
Digits significantDigits(double value, size_t count) {
    std::string integer;
    std::string fraction;
    exactDigits(value, integer, fraction);
    const std::string all = integer + fraction;
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        // Zero still yields count digits, since scientific copies its decimal places from them.
        return {std::string(count, '0'), 0};
    }
    // The exponent follows from where the first nonzero digit stands. For 0.00123 the joined
    // digits are "000123...", so first is 3 and the exponent is 1 - 1 - 3 = -3; for 1234.5 it is 4
    // - 1 - 0 = 3.
    Digits d{roundDigits(all.substr(first), count),
             static_cast<long>(integer.size()) - 1 - static_cast<long>(first)};
    // After a carry out the digits are 1 and zeros, so dropping the last one loses nothing: 9.96
    // to two digits goes from "100" to "10", with exponent 1.
    if (d.digits.size() > count) {
        d.digits.pop_back();
        ++d.exponent;
    }
    return d;
}

// The fewest digits of |value| that read back as the same number of its own type.
template <class F>
Digits shortestDigits(F value) {
    char buffer[64];
    // The overload for F decides what reads back, so a float must not be widened before this call:
    // 0.1f gives the single digit 1, while the same value as a double needs many more.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    Digits d;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            d.digits.push_back(c);
        }
    }
    // from_chars accepts a minus sign but no plus sign, so only the plus is skipped.
    const std::string_view exponent = text.substr(e + (text[e + 1] == '+' ? 2 : 1));
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), d.exponent);
    d.dropTrailingZeros();
    return d;
}

// "E+005" style: the letter, the sign, and at least minDigits digits.
void appendExponent(std::string& out, char letter, long exponent, size_t minDigits) {
    out.push_back(letter);
    out.push_back(exponent < 0 ? '-' : '+');
    const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    // The comparison comes before the subtraction, which would wrap for exponents longer than
    // minDigits; those are shown in full.
    out.append(digits.size() < minDigits ? minDigits - digits.size() : 0, '0');
    out.append(digits);
}

std::string scientific(double value, int precision, char letter) {
    const auto places = static_cast<size_t>(precision);
    // One digit goes before the point, hence places + 1. For 1234.5 with two places the digits are
    // "123" and the exponent 3, shown as "1.23E+003".
    const Digits d = significantDigits(value, places + 1);
    std::string shown = std::signbit(value) && value != 0 ? "-" : "";
    shown.push_back(d.digits[0]);
    if (places > 0) {
        shown.push_back('.');
        shown.append(d.digits, 1, places);
    }
    appendExponent(shown, letter == 'e' ? 'e' : 'E', d.exponent, 3);
    return shown;
}

// The general format of significant digits: fixed notation while the exponent is from -5
// (exclusive) up to the precision (exclusive), else one digit before the point and an exponent
// of at least two digits.
std::string general(Digits d, bool negative, long precision, char letter) {
    d.dropTrailingZeros();
    std::string shown = negative ? "-" : "";
    // With precision 17, 0.0001 has exponent -4 and stays fixed, while 0.00001 becomes "1E-05". At
    // the upper end, exponent 16 is still written out and 17 is not.
    if (d.exponent >= precision || d.exponent < -4) {
        shown.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
            shown.push_back('.');
            shown.append(d.digits, 1);
        }
        appendExponent(shown, letter == 'g' ? 'e' : 'E', d.exponent, 2);
    } else if (d.exponent >= 0) {
        const auto integerDigits = static_cast<size_t>(d.exponent) + 1;
        shown.append(d.digits, 0, integerDigits);
        // Fills in the integer zeros that dropTrailingZeros removed: digits "15" with exponent 3
        // show as "1500".
        shown.append(integerDigits > d.digits.size() ? integerDigits - d.digits.size() : 0, '0');
        if (d.digits.size() > integerDigits) {
            shown.push_back('.');
            shown.append(d.digits, integerDigits);
        }
    } else {
        shown.append("0.");
        // The zeros between the point and the first digit: exponent -3 needs two, so "123" shows
        // as "0.00123".
        shown.append(static_cast<size_t>(-d.exponent - 1), '0');
        shown.append(d.digits);
    }
    return shown;
}

// Without a precision (and always for R) the shortest digits that read back, shown in fixed
// notation up to as many integer digits as the type needs to read back (17 for a double, 9 for
// a float); with one, that many significant digits.
template <class F>
std::string generalFloating(F value, const Pattern& pattern) {
    constexpr long kRoundTripDigits = std::is_same_v<F, float> ? 9 : 17;
    // A precision of 0 counts as none. The sign comes from signbit in both branches, so negative
    // zero shows as "-0" here, unlike in fixed and scientific.
    const bool shortest = pattern.precision <= 0 || pattern.letter == 'R' || pattern.letter == 'r';
    if (shortest) {
        Digits d = shortestDigits(value);
        const long precision = std::max(static_cast<long>(d.digits.size()), kRoundTripDigits);
        return general(std::move(d), std::signbit(value), precision, pattern.letter);
    }
    return general(significantDigits(value, static_cast<size_t>(pattern.precision)),
                   std::signbit(value), pattern.precision, pattern.letter);
}

// Picks the notation by letter. Infinities and NaN leave first, whatever the letter, because the
// digit helpers need finite input.
template <class F>
std::u16string formatFloating(F value, const Pattern& pattern) {
    if (std::isinf(value)) {
        return value > 0 ? u"\u221E" : u"-\u221E";
    }
    if (std::isnan(value)) {
        return u"NaN";
    }
    switch (pattern.letter) {
        case 0:
        case 'G':
        case 'g':
        case 'R':
        case 'r':
            return widen(generalFloating(value, pattern));
        case 'F':
        case 'f':
            // A float is widened to double here without loss, so its exact binary value shows when
            // enough places are asked for: 0.1f with F10 gives "0.1000000015".
            return widen(fixed(value, pattern.precision < 0 ? 2 : pattern.precision));
        case 'N':
        case 'n':
            return widen(withGroups(fixed(value, pattern.precision < 0 ? 2 : pattern.precision)));
        case 'E':
        case 'e':
            return widen(
                scientific(value, pattern.precision < 0 ? 6 : pattern.precision, pattern.letter));
        default:
            throw FormatError("Format specifier was invalid.");
    }
}

// Takes sign and magnitude apart so that the most negative 64-bit value has a magnitude that fits.
// Works on the decimal digits directly, except for E and X.
std::u16string formatInteger(bool negative, uint64_t magnitude, const Pattern& pattern) {
    const std::string digits = std::to_string(magnitude);
    const std::string sign = negative ? "-" : "";
    // An integer's decimals are all zeros: for two places "000" has its first character replaced,
    // giving ".00". No places means no point either.
    const auto decimals = [&](int fallback) {
        const int places = pattern.precision < 0 ? fallback : pattern.precision;
        std::string shown(static_cast<size_t>(places) + 1, '0');
        shown[0] = '.';
        return places == 0 ? std::string() : shown;
    };
    switch (pattern.letter) {
        case 0:
        case 'G':
        case 'g': {
            if (pattern.precision <= 0) {
                return widen(sign + digits);
            }
            const auto count = static_cast<size_t>(pattern.precision);
            // Rounds to significant digits as significantDigits does. 12345 with G2 keeps "12"
            // with exponent 4 and shows "1.2E+04"; 99 with G1 carries to "10", is cut to "1" with
            // exponent 2 and shows "1E+02".
            Digits d{roundDigits(digits, count), static_cast<long>(digits.size()) - 1};
            if (d.digits.size() > count) {
                d.digits.pop_back();
                ++d.exponent;
            }
            return widen(general(std::move(d), negative, pattern.precision, pattern.letter));
        }
        case 'D':
        case 'd': {
            // The precision counts digits only, so zeros go in before the sign is added: -5 with
            // D3 shows as "-005".
            std::string padded = digits;
            if (pattern.precision > 0 && padded.size() < static_cast<size_t>(pattern.precision)) {
                padded.insert(0, static_cast<size_t>(pattern.precision) - padded.size(), '0');
            }
            return widen(sign + padded);
        }
        case 'F':
        case 'f':
            return widen(sign + digits + decimals(2));
        case 'N':
        case 'n':
            return widen(sign + groupThousands(digits) + decimals(2));
        case 'X':
        case 'x': {
            // Negative numbers show their 64-bit two's complement, as hexadecimal usually does.
            const uint64_t bits = negative ? ~magnitude + 1 : magnitude;
            char buffer[32];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
            std::string hex(buffer, result.ptr);
            if (pattern.letter == 'X') {
                for (char& c : hex) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            }
            if (pattern.precision > 0 && hex.size() < static_cast<size_t>(pattern.precision)) {
                hex.insert(0, static_cast<size_t>(pattern.precision) - hex.size(), '0');
            }
            return widen(hex);
        }
        case 'E':
        case 'e':
            // The letter is E or e here, so formatFloating goes straight to scientific, with its
            // default of six places.
            return formatFloating(
                negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude),
                pattern);
        default:
            throw FormatError("Format specifier was invalid.");
    }
}

std::u16string formatValue(const FormatArg& arg, std::u16string_view patternText) {
    // Parsed before the value's type is looked at, so a malformed pattern fails even for a text, a
    // character or a bool, which otherwise ignore it.
    const Pattern pattern = parsePattern(patternText);
    return std::visit(
        [&](const auto& v) -> std::u16string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<V, bool>) {
                return v ? u"True" : u"False";
            } else if constexpr (std::is_same_v<V, char16_t>) {
                return std::u16string(1, v);
            } else if constexpr (std::is_same_v<V, std::u16string_view>) {
                return std::u16string(v);
            } else if constexpr (std::is_same_v<V, double> || std::is_same_v<V, float>) {
                return formatFloating(v, pattern);
            } else if constexpr (std::is_same_v<V, int64_t>) {
                // Subtracts in unsigned arithmetic, since negating the smallest int64_t would
                // overflow; this way it gives 2^63.
                const uint64_t magnitude =
                    v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                return formatInteger(v < 0, magnitude, pattern);
            } else {
                return formatInteger(false, v, pattern);
            }
        },
        arg.value());
}

// Reads a decimal number at text[i]; at least one digit is required.
int readNumber(std::u16string_view text, size_t& i) {
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') {
        throw FormatError(kBadFormat);
    }
    int value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Keeps the int from overflowing: value is at most 1000000 before the next digit is added,
        // so the result never passes 10000009.
        if (value > 1000000) {
            throw FormatError(kBadFormat);
        }
        value = value * 10 + (text[i] - u'0');
        ++i;
    }
    return value;
}

void skipSpaces(std::u16string_view text, size_t& i) {
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
}

// One placeholder, from just behind its '{' to just behind its '}'.
void appendPlaceholder(std::u16string& out, std::u16string_view text, size_t& i,
                       std::span<const FormatArg> args) {
    // Reads index, optional ",alignment" and optional ":pattern" in that order, as in "{0,-8:N2}".
    // Spaces are allowed after the index and around the alignment, but not before the index or
    // between the minus sign and its digits.
    const int index = readNumber(text, i);
    skipSpaces(text, i);
    int alignment = 0;
    if (i < text.size() && text[i] == u',') {
        ++i;
        skipSpaces(text, i);
        const bool left = i < text.size() && text[i] == u'-';
        if (left) {
            ++i;
        }
        alignment = readNumber(text, i) * (left ? -1 : 1);
        skipSpaces(text, i);
    }
    std::u16string_view pattern;
    if (i < text.size() && text[i] == u':') {
        // The pattern runs to the first closing brace and is taken as it stands, spaces included.
        const size_t begin = ++i;
        while (i < text.size() && text[i] != u'}') {
            if (text[i] == u'{') {
                throw FormatError(kBadFormat);
            }
            ++i;
        }
        pattern = text.substr(begin, i - begin);
    }
    if (i >= text.size() || text[i] != u'}') {
        throw FormatError(kBadFormat);
    }
    ++i;
    // Checked once the whole placeholder has been read, so a syntax error in it is reported ahead
    // of a bad index.
    if (static_cast<size_t>(index) >= args.size()) {
        throw FormatError(
            "Index (zero based) must be greater than or equal to zero and less than the size of "
            "the argument list.");
    }
    const std::u16string value = formatValue(args[static_cast<size_t>(index)], pattern);
    // The alignment is a minimum width, and longer values are never cut. For 42, width 5 puts
    // three spaces in front and -5 puts them behind.
    const size_t width = static_cast<size_t>(std::abs(alignment));
    const size_t pad = value.size() < width ? width - value.size() : 0;
    if (alignment > 0) {
        out.append(pad, u' ');
    }
    out += value;
    if (alignment < 0) {
        out.append(pad, u' ');
    }
}

}  // namespace

std::u16string Util::format(std::u16string_view formatString, std::span<const FormatArg> args) {
    std::u16string out;
    // The other overload returns a reference to the local out; returning by value copies the text
    // before out goes away.
    return format(out, formatString, args);
}

std::u16string& Util::format(std::u16string& sb, std::u16string_view formatString,
                             std::span<const FormatArg> args) {
    // Built aside so that a malformed text leaves sb as it was.
    std::u16string out;
    out.reserve(formatString.size() + 16 * args.size());
    size_t i = 0;
    while (i < formatString.size()) {
        const char16_t c = formatString[i++];
        if (c == u'{') {
            // A doubled brace stands for one literal brace, so "{{0}}" yields "{0}" and uses no
            // argument. i already points behind c, at the character to test.
            if (i < formatString.size() && formatString[i] == u'{') {
                out += u'{';
                ++i;
                continue;
            }
            appendPlaceholder(out, formatString, i, args);
        } else if (c == u'}') {
            // A closing brace that belongs to a placeholder was consumed by appendPlaceholder, so
            // one met here must be doubled.
            if (i >= formatString.size() || formatString[i] != u'}') {
                throw FormatError(kBadFormat);
            }
            out += u'}';
            ++i;
        } else {
            out += c;
        }
    }
    // sb is first touched here, after the last read of formatString and args, so these may view
    // sb's own text.
    sb += out;
    return sb;
}

}  // namespace brisk::text
