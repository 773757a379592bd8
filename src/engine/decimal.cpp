/*
 * Decimal arithmetic on text: a number is a sign, a string of digits and a scale, the count of
 * digits after the point. Results are built through the private constructor, whose normalise gives
 * each value a single form; comparison and printing rely on that form. quotient does long
 * division, parse reads text, and toFixed rounds and then pads. Conversions to binary floating
 * point go through toString.
 */
#include "engine/decimal.h"

#include <charconv>
#include <numeric>
#include <stdexcept>

namespace engine {

namespace {

// Long division multiplies a remainder by ten. With a divisor of up to 2^63 that can exceed 64
// bits.
__extension__ typedef unsigned __int128 Wide;

constexpr int kSignificantDigits = 28;

std::uint64_t magnitude(std::int64_t value) {
    // Negating the smallest int64 would overflow, so the two's complement is taken in unsigned
    // arithmetic, which gives 2^63 for it.
    return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// True when `denominator` has no prime factor but 2 and 5, so the quotient terminates.
bool terminates(std::uint64_t denominator) {
    // The denominator must not be zero, or this loop would not end; quotient rules that out first.
    while (denominator % 2 == 0) {
        denominator /= 2;
    }
    while (denominator % 5 == 0) {
        denominator /= 5;
    }
    return denominator == 1;
}

// Adds one unit in the last place of a digit string; may grow it by one digit.
void incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Every digit carried: 99 -> 100.
    digits.push_back('0');
    // "99" has become "00" and then "000" by now; setting the front gives "100".
    digits.front() = '1';
}

}  // namespace

Decimal::Decimal(std::int64_t value)
    : m_negative(value < 0), m_digits(std::to_string(magnitude(value))) {}

Decimal::Decimal(bool negative, std::string digits, int scale)
    : m_negative(negative), m_digits(std::move(digits)), m_scale(scale) {
    normalise();
}

void Decimal::normalise() {
    // value = digits * 10^-scale, with no leading zeros and no trailing zeros after the point.
    while (m_scale > 0 && m_digits.size() > 1 && m_digits.back() == '0') {
        m_digits.pop_back();
        --m_scale;
    }
    // Leading zeros go without touching the scale, which counts from the right: "005" with scale 2
    // becomes "5" with scale 2, still 0.05.
    const auto first = m_digits.find_first_not_of('0');
    if (first == std::string::npos) {
        // Zero has one form, without scale or sign, so "-0.00" equals 0 and prints as "0".
        m_digits.assign(1, '0');
        m_scale = 0;
        m_negative = false;
        return;
    }
    if (first > 0) {
        m_digits = m_digits.substr(first);
    }
}

Decimal Decimal::quotient(std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 0) {
        throw std::domain_error("decimal division by zero");
    }
    const bool negative = (numerator < 0) != (denominator < 0);
    const std::uint64_t divisor = magnitude(denominator);
    const std::uint64_t dividend = magnitude(numerator);
    const std::uint64_t common = std::gcd(dividend, divisor);
    // Tested on the reduced fraction: 3/6 terminates because it is 1/2, although 6 has the factor
    // 3. A terminating quotient is written out in full, however many digits it takes.
    const bool exact = terminates(common == 0 ? divisor : divisor / common);

    std::string digits = std::to_string(dividend / divisor);
    Wide remainder = dividend % divisor;
    int scale = 0;
    int significant = digits == "0" ? 0 : static_cast<int>(digits.size());
    // Inexact quotients get one guard digit beyond the significant ones, for rounding.
    while (remainder != 0 && (exact || significant <= kSignificantDigits)) {
        remainder *= 10;
        const auto digit = static_cast<char>('0' + static_cast<int>(remainder / divisor));
        remainder %= divisor;
        digits.push_back(digit);
        ++scale;
        // Zeros before the first other digit are not significant: 1/300 = 0.00333... starts
        // counting at the first 3.
        if (significant > 0 || digit != '0') {
            ++significant;
        }
    }
    if (!exact && significant > kSignificantDigits) {
        // Drops the guard digit and rounds by it. For 2/3 there are 29 sixes; the last one goes
        // and rounds the digit before it up to 7. A guard of 5 rounds up if a remainder is left,
        // as that is more than half, and otherwise goes to the even digit.
        const char guard = digits.back();
        digits.pop_back();
        --scale;
        const bool odd = (digits.back() - '0') % 2 == 1;
        if (guard > '5' || (guard == '5' && (remainder != 0 || odd))) {
            incrementDigits(digits);
        }
    }
    return Decimal(negative, std::move(digits), scale);
}

// Accepts an optional sign, digits and at most one point; ".5" and "12." are valid, while an
// exponent or a space is not.
Decimal Decimal::parse(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    int scale = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            scale += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // Clearing the digits sends a bad character to the same error as a text without
            // digits.
            digits.clear();
            break;
        }
    }
    if (digits.empty()) {
        throw std::invalid_argument("not a decimal number: " + std::string(text));
    }
    return Decimal(negative, std::move(digits), scale);
}

// Rounds half away from zero, as only the magnitude is looked at: 2.345 to two decimals cuts one
// digit, a 5, so 234 becomes 235 and the result 2.35; -2.345 gives -2.35.
Decimal Decimal::rounded(int decimals) const {
    if (decimals < 0) {
        throw std::invalid_argument("a decimal cannot keep fewer than 0 decimals");
    }
    if (m_scale <= decimals) {
        return *this;
    }
    const auto cut = static_cast<std::size_t>(m_scale - decimals);
    const std::size_t size = m_digits.size();
    // The first digit cut off decides; a value entirely below the kept places keeps "0".
    const char first = size >= cut ? m_digits[size - cut] : '0';
    // When every digit is cut, "0" stays to take the carry: 0.05 to one decimal has the digits
    // "5", which round "0" up to "1", giving 0.1.
    std::string digits = size > cut ? m_digits.substr(0, size - cut) : std::string(1, '0');
    if (first >= '5') {
        incrementDigits(digits);
    }
    return Decimal(m_negative, std::move(digits), decimals);
}

std::string Decimal::toFixed(int decimals) const {
    const Decimal value = rounded(decimals);
    std::string text = value.toString();
    // Normalising drops trailing zeros, so they are put back here: 1.5 with three decimals lacks
    // two and becomes "1.500". The difference is not negative, since rounded leaves at most this
    // many decimals.
    const auto missing = static_cast<std::size_t>(decimals - value.m_scale);
    if (missing > 0) {
        // A whole number has no point yet: 2 with two decimals becomes "2." and then "2.00".
        if (value.m_scale == 0) {
            text.push_back('.');
        }
        text.append(missing, '0');
    }
    return text;
}

std::string Decimal::toString() const {
    // Built by appending: GCC 12 at -O3 warns falsely on std::string::insert here.
    const auto scale = static_cast<std::size_t>(m_scale);
    std::string text;
    text.reserve(m_digits.size() + scale + 3);
    if (m_negative) {
        text.push_back('-');
    }
    if (scale == 0) {
        text.append(m_digits);
        return text;
    }
    // No integer digits: "5" with scale 3 needs two zeros after the point, giving "0.005".
    if (m_digits.size() <= scale) {
        text.append("0.");
        text.append(scale - m_digits.size(), '0');
        text.append(m_digits);
        return text;
    }
    // "12345" with scale 2 has three integer digits and prints as "123.45".
    const auto integer = m_digits.size() - scale;
    text.append(m_digits, 0, integer);
    text.push_back('.');
    text.append(m_digits, integer, std::string::npos);
    return text;
}

double Decimal::toDouble() const {
    const std::string text = toString();
    double value = 0.0;
    // from_chars ignores the C locale, so the point is understood whatever the environment.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

float Decimal::toFloat() const {
    const std::string text = toString();
    float value = 0.0f;
    // Read directly as a float; going through double would round twice.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Orders by sign, then by magnitude. Zero is never negative, so differing signs settle the order
// at once.
std::strong_ordering operator<=>(const Decimal& left, const Decimal& right) {
    if (left.m_negative != right.m_negative) {
        return left.m_negative ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    std::strong_ordering magnitudeOrder = std::strong_ordering::equal;
    if (left.isZero() || right.isZero()) {
        magnitudeOrder = !left.isZero() <=> !right.isZero();
    } else {
        // Without leading zeros, the place of the leading digit orders first, then the digits.
        const auto lead = [](const Decimal& d) {
            // The count of digits before the point, negative for small fractions: 12.5 gives 3 - 1
            // = 2, 0.05 gives 1 - 2 = -1.
            return static_cast<long>(d.m_digits.size()) - d.m_scale;
        };
        magnitudeOrder = lead(left) <=> lead(right);
        if (magnitudeOrder == 0) {
            // With the leading digits at the same place, text order is numeric order: "12" sorts
            // before "125", as 1.2 before 1.25.
            magnitudeOrder = left.m_digits.compare(right.m_digits) <=> 0;
        }
    }
    // Comparing 0 with an ordering reverses it: of two negative numbers the larger magnitude is
    // the smaller value.
    return left.m_negative ? 0 <=> magnitudeOrder : magnitudeOrder;
}

}  // namespace engine
