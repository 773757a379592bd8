// An exact decimal number: a sign, decimal digits and a scale (the number of digits after the
// point). Used where amounts must be formatted without binary rounding, such as byte sizes in
// units of 1024.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Decimal {
public:
    Decimal() = default;
    Decimal(std::int64_t value);  // NOLINT: integers convert exactly

    // numerator / denominator, exact when the quotient has a finite decimal expansion (any
    // denominator made of 2s and 5s, so every power of 1024), else rounded to 28 significant
    // digits, ties to even. Throws std::domain_error for a zero denominator.
    static Decimal quotient(std::int64_t numerator, std::int64_t denominator);
    // Reads "-12.5" style text (optional sign, digits, optional point and digits); throws
    // std::invalid_argument otherwise.
    static Decimal parse(std::string_view text);

    bool isNegative() const { return m_negative; }
    bool isZero() const { return m_digits == "0"; }
    // Digits after the point, trailing zeros removed.
    int scale() const { return m_scale; }

    // Rounded to `decimals` digits after the point, a midpoint away from zero.
    Decimal rounded(int decimals) const;
    // Invariant plain text with exactly `decimals` digits after the point, rounded as above.
    std::string toFixed(int decimals) const;

    // Invariant plain text: "-4.656612873077392578125", "0", "1023".
    std::string toString() const;
    double toDouble() const;
    float toFloat() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend std::strong_ordering operator<=>(const Decimal& left, const Decimal& right);

private:
    Decimal(bool negative, std::string digits, int scale);
    void normalise();

    bool m_negative = false;
    std::string m_digits = "0";  // no leading zeros; "0" for zero
    int m_scale = 0;
};

}  // namespace engine
