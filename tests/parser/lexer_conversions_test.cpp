// The lexer's conversions: numbers, truth words, hexadecimal digits and escaping.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brisk/parser/lexer.h"
#include "brisk/parser/parse_errors.h"

namespace brisk::parser {
namespace {

// What the throwing overload does with a text: return a value, throw FormatError or throw
// OverflowError. The overload with an out parameter answers false for both kinds of failure, so
// the difference shows in the exception type alone.
enum class Outcome { Ok, Format, Overflow };

// `value` is compared for Outcome::Ok only; the zeros in the failing rows are filler.
struct IntCase {
    std::u16string text;
    bool isSigned;
    Outcome outcome;
    std::int32_t value;
};

TEST(Conversions, ParseInt) {
    // The rows fix these rules: a sign of either kind needs isSigned, leading zeros do not change
    // the base (007 is 7), and blanks, group separators, fractions and digits outside ASCII are
    // format errors. The pairs around 2147483647 and -2147483648 check both ends of the range, one
    // step inside and one step beyond.
    const std::vector<IntCase> cases = {
        {u"0", false, Outcome::Ok, 0},
        {u"42", false, Outcome::Ok, 42},
        {u"-42", true, Outcome::Ok, -42},
        {u"+42", true, Outcome::Ok, 42},
        {u"-42", false, Outcome::Format, 0},
        {u"+42", false, Outcome::Format, 0},
        {u"007", false, Outcome::Ok, 7},
        {u"2147483647", true, Outcome::Ok, INT32_MAX},
        {u"-2147483648", true, Outcome::Ok, INT32_MIN},
        {u"2147483648", true, Outcome::Overflow, 0},
        {u"-2147483649", true, Outcome::Overflow, 0},
        {u"99999999999999999999999", false, Outcome::Overflow, 0},
        {u"", true, Outcome::Format, 0},
        {u"-", true, Outcome::Format, 0},
        {u" 1", true, Outcome::Format, 0},
        {u"1 ", true, Outcome::Format, 0},
        {u"1,000", true, Outcome::Format, 0},
        {u"1.0", true, Outcome::Format, 0},
        {u"--1", true, Outcome::Format, 0},
        {u"\u0661", true, Outcome::Format, 0},  // ARABIC-INDIC DIGIT ONE
    };
    for (const IntCase& c : cases) {
        // Narrows each UTF-16 unit to a char. This is good enough for a trace message; a non-ASCII
        // row merely prints oddly.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // 99 is no row's expected value, so a call that answers true without storing a result
        // fails the comparison below.
        std::int32_t value = 99;
        EXPECT_EQ(Lexer::parseInt(c.text, value, c.isSigned), c.outcome == Outcome::Ok);
        switch (c.outcome) {
            case Outcome::Ok:
                EXPECT_EQ(value, c.value);
                // The same text goes through the throwing overload as well, so the two overloads
                // cannot drift apart.
                EXPECT_EQ(Lexer::parseInt(c.text, c.isSigned), c.value);
                break;
            case Outcome::Format:
                EXPECT_THROW(Lexer::parseInt(c.text, c.isSigned), FormatError);
                break;
            case Outcome::Overflow:
                EXPECT_THROW(Lexer::parseInt(c.text, c.isSigned), OverflowError);
                break;
        }
    }
}

// There is no sign parameter here: both -1 and +1 are refused. 4294967295 is the largest value
// that fits, and one more is an overflow, not a format error.
TEST(Conversions, ParseUInt) {
    std::uint32_t value = 0;
    EXPECT_TRUE(Lexer::parseUInt(u"4294967295", value));
    EXPECT_EQ(value, UINT32_MAX);
    EXPECT_EQ(Lexer::parseUInt(u"17"), 17U);
    EXPECT_FALSE(Lexer::parseUInt(u"4294967296", value));
    EXPECT_FALSE(Lexer::parseUInt(u"-1", value));
    EXPECT_FALSE(Lexer::parseUInt(u"+1", value));
    EXPECT_FALSE(Lexer::parseUInt(u"", value));
    EXPECT_THROW(Lexer::parseUInt(u"4294967296"), OverflowError);
    EXPECT_THROW(Lexer::parseUInt(u"-1"), FormatError);
}

// nullopt marks a text that the out-parameter overload refuses and for which the other throws
// FormatError. Overflow has its own test further down.
struct FloatCase {
    std::u16string text;
    bool isSigned;
    std::optional<float> value;
};

TEST(Conversions, ParseFloat) {
    // Digits may be absent on one side of the point but not on both, so .5 and 2. pass and a lone
    // point fails. Exponents, hexadecimal, inf and NaN are refused although common library
    // conversions accept them. 16777217 is 2^24 + 1, halfway between two floats, and rounds to the
    // even one, 16777216.
    const std::vector<FloatCase> cases = {
        {u"1.5", false, 1.5f},
        {u".5", false, 0.5f},
        {u"2.", false, 2.0f},
        {u"-2.25", true, -2.25f},
        {u"+2.25", true, 2.25f},
        {u"-2.25", false, std::nullopt},
        {u"0.1", false, 0.1f},
        {u"16777217", false, 16777216.0f},  // rounded to single precision
        {u"1e5", false, std::nullopt},
        {u"1.2.3", false, std::nullopt},
        {u".", false, std::nullopt},
        {u"", false, std::nullopt},
        {u"1,5", false, std::nullopt},
        {u" 1", false, std::nullopt},
        {u"inf", true, std::nullopt},
        {u"NaN", true, std::nullopt},
        {u"0x10", false, std::nullopt},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        float value = 99.0f;
        EXPECT_EQ(Lexer::parseFloat(c.text, value, c.isSigned), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(value, *c.value);
            EXPECT_EQ(Lexer::parseFloat(c.text, c.isSigned), *c.value);
        } else {
            EXPECT_THROW(Lexer::parseFloat(c.text, c.isSigned), FormatError);
        }
    }
}

// Short numbers take a quicker conversion than the decimal one; both must round alike.
TEST(Conversions, ParseFloatRoundsAsTheDecimalConversion) {
    // Chosen around the places where rounding can differ: ties above 2^24 (16777219 lies between
    // 16777218 and 16777220 and goes to the latter), long digit runs, many decimals, and a
    // negative zero.
    const std::vector<std::string> texts = {
        "0",
        "-0",
        "7",
        "16777216",
        "16777217",
        "16777219",
        "4294967295",
        "123456789012345678",
        "1234567890123456789",
        "0.1",
        "0.3",
        "3.4028235",
        "1.0000001",
        "16777.217",
        "1677721.7",
        "0.0000000001",
        "0.00000000001",
        "9999999.999",
        "-42",
        ".25",
        "12345678.9",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        float expected = 0.0f;
        // The library conversion supplies the expected value, so the table needs no hand-computed
        // floats. The fixed format keeps exponents out, as the lexer does.
        std::from_chars(text.data(), text.data() + text.size(), expected, std::chars_format::fixed);
        float value = 0.0f;
        ASSERT_TRUE(Lexer::parseFloat(std::u16string(text.begin(), text.end()), value, true));
        EXPECT_EQ(value, expected);
        // -0 and 0 compare equal, so the sign has to be checked apart from the value.
        EXPECT_EQ(std::signbit(value), std::signbit(expected));
    }
}

TEST(Conversions, ParseFloatBeyondSinglePrecision) {
    // Sixty nines are about 1e60, far above the largest float of about 3.4e38. The text is well
    // formed, hence OverflowError and not FormatError.
    const std::u16string huge(60, u'9');
    float value = 0.0f;
    EXPECT_FALSE(Lexer::parseFloat(huge, value, false));
    EXPECT_THROW(Lexer::parseFloat(huge, false), OverflowError);
    // Too small to tell from zero: zero, keeping the sign.
    const std::u16string tiny = u"-0." + std::u16string(60, u'0') + u"1";
    // The text stands for -1e-61, below the smallest subnormal float of about 1.4e-45. Underflow
    // counts as success, unlike overflow.
    ASSERT_TRUE(Lexer::parseFloat(tiny, value, true));
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(std::signbit(value));
}

TEST(Conversions, ParseBool) {
    bool value = false;
    EXPECT_TRUE(Lexer::parseBool(u"TRUE", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(Lexer::parseBool(u"fAlSe", value));
    EXPECT_FALSE(value);
    // Set to true first, so that the check below proves that a refused text resets the out value
    // to false.
    value = true;
    EXPECT_FALSE(Lexer::parseBool(u"yes", value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(Lexer::parseBool(u"True"));
    EXPECT_FALSE(Lexer::parseBool(u"false"));
    // The message is compared too, which EXPECT_THROW cannot do: it has to quote the refused text.
    // FAIL covers the path on which nothing is thrown.
    try {
        Lexer::parseBool(u"yes");
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "Invalid boolean value format yes");
    }
}

TEST(Conversions, ParseHex) {
    const std::u16string digits = u"0123456789ABCDEFabcdef";
    const std::vector<std::int32_t> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        // parseHex appends a digit to the value it is given: starting from 1, the digit A yields 1
        // * 16 + 10 = 26. Callers therefore start a number from 0 and feed its digits from left to
        // right.
        std::int32_t value = 1;
        EXPECT_TRUE(Lexer::parseHex(digits[i], value));
        EXPECT_EQ(value, 16 + expected[i]);
    }
    // Mostly the direct neighbours of the valid ranges: / and : around the digits, @ and G around
    // the capitals, ` and g around the small letters. The last one is a fullwidth digit. A refused
    // character leaves the accumulated value alone.
    for (const char16_t other : std::u16string(u"gG/:@`x \uff11")) {
        std::int32_t value = 7;
        EXPECT_FALSE(Lexer::parseHex(other, value));
        EXPECT_EQ(value, 7);
    }
}

TEST(Conversions, Escape) {
    // The second argument is the quote in use, and that quote alone gets a backslash: the double
    // quote in the next check passes unchanged under single quotes, and is escaped once it is the
    // delimiter itself.
    EXPECT_EQ(Lexer::escape(u"it's\ta\\b", u'\''), u"it\\'s\\ta\\b");
    // The explicit length of 4 is needed because the text starts with a null character, at which a
    // plain literal conversion would stop.
    EXPECT_EQ(Lexer::escape(std::u16string(u"\0\n\r\"", 4), u'\''), u"\\0\\n\\r\"");
    EXPECT_EQ(Lexer::escape(u"say \"x\"", u'"'), u"say \\\"x\\\"");
    EXPECT_EQ(Lexer::escape(u"", u'"'), u"");
}

}  // namespace
}  // namespace brisk::parser
