/*
 * Checks exact decimal arithmetic, then the formatting built on it, from single numbers under a
 * culture to whole patterns with placeholders. Values are mostly made with `Decimal::quotient` or
 * `Decimal::parse` and compared as text, so each digit counts. The current culture is shared
 * state: tests set it through `ScopedCulture`, which puts the former one back when its scope ends,
 * or restore it by hand.
 */
#include "engine/number_format.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/composite_format.h"
#include "engine/culture.h"
#include "engine/decimal.h"

namespace engine {
namespace {

// Lets results be compared with plain literals and printed readably when a check fails.
std::string utf8(const std::u16string& text) {
    return brisk::text::toUtf8(text);
}

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;

TEST(DecimalTest, QuotientByPowersOf1024IsExact) {
    // Division by a power of two always terminates and is kept in full, even at 40 digits. Other
    // quotients stop after 28 significant digits with the last one rounded: 1/7 continues
    // ...1428|57, so it ends in 1429. The smallest 64-bit value is included because its magnitude
    // does not fit the signed type.
    const struct {
        std::int64_t numerator, denominator;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {1023, 1, "1023"},
        {1536, kKiB, "1.5"},
        {5000000000, kGiB, "4.656612873077392578125"},
        {1, kGiB, "0.000000000931322574615478515625"},
        {-3, 4, "-0.75"},
        {3, -4, "-0.75"},
        {std::numeric_limits<std::int64_t>::min(), 1, "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), kGiB,
         "8589934591.999999999068677425384521484375"},
        {1, 3, "0.3333333333333333333333333333"},
        {2, 3, "0.6666666666666666666666666667"},
        {200, 3, "66.66666666666666666666666667"},
        {-1, 7, "-0.1428571428571428571428571429"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decimal::quotient(c.numerator, c.denominator).toString(), c.text)
            << c.numerator << " / " << c.denominator;
    }
    EXPECT_THROW(Decimal::quotient(1, 0), std::domain_error);
}

TEST(DecimalTest, ParsesComparesAndConverts) {
    // Leading and trailing zeros are dropped, and zero has no sign. The parser takes neither
    // exponents nor spaces.
    EXPECT_EQ(Decimal::parse("-012.500").toString(), "-12.5");
    EXPECT_EQ(Decimal::parse("+0.000"), Decimal(0));
    EXPECT_EQ(Decimal::parse("-0"), Decimal(0));
    for (const char* bad : {"", "-", ".", "1.2.3", "1e5", "12a", " 1"}) {
        EXPECT_THROW(Decimal::parse(bad), std::invalid_argument) << bad;
    }
    // Listed in ascending order, and neighbours are compared both ways. Pairs such as 1.05 and 1.5
    // need their decimal places aligned: by bare digits, 105 would come out above 15.
    const char* ordered[] = {"-100", "-1.5", "-0.05", "0", "0.05", "0.3", "1", "1.05", "1.5", "10"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(Decimal::parse(ordered[i]), Decimal::parse(ordered[i + 1]))
            << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(Decimal::parse(ordered[i + 1]), Decimal::parse(ordered[i]));
    }
    EXPECT_EQ(Decimal::parse("1.50"), Decimal::quotient(3, 2));
    EXPECT_FLOAT_EQ(Decimal::quotient(1, 3).toFloat(), 1.0f / 3.0f);
    EXPECT_DOUBLE_EQ(Decimal::quotient(5000000000, kGiB).toDouble(), 5000000000.0 / 1073741824.0);
}

TEST(DecimalTest, RoundsMidpointsAwayFromZero) {
    // Ties move away from zero on both sides, so 2.5 gives 3 and -0.125 gives -0.13. A carry may
    // lengthen the number, as 9.995 becomes 10.00, and a negative value that rounds to zero loses
    // its sign, as -0.004 becomes 0.00.
    const struct {
        const char* value;
        int decimals;
        const char* fixed;
    } cases[] = {{"0.125", 2, "0.13"}, {"-0.125", 2, "-0.13"}, {"0.124999", 2, "0.12"},
                 {"0.005", 2, "0.01"}, {"-0.004", 2, "0.00"},  {"9.995", 2, "10.00"},
                 {"99.5", 0, "100"},   {"2.5", 0, "3"},        {"1", 2, "1.00"},
                 {"0.1", 3, "0.100"},  {"0.0004", 2, "0.00"},  {"-999.999", 2, "-1000.00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Decimal::parse(c.value).toFixed(c.decimals), c.fixed) << c.value;
    }
    EXPECT_THROW(Decimal(1).rounded(-1), std::invalid_argument);
}

struct N2Case {
    std::int64_t numerator, denominator;
    const char* english;
    const char* german;
};

// The last row is just below 8589934592 (8589934591.999999999...), so rounding to two places
// carries through the whole integer part. The rows with 1/8 are exact ties at 0.125.
const N2Case kN2Cases[] = {
    {0, 1, "0.00", "0,00"},
    {1023, 1, "1,023.00", "1.023,00"},
    {1024, kKiB, "1.00", "1,00"},
    {1536, kKiB, "1.50", "1,50"},
    {3, 2, "1.50", "1,50"},
    {1048576, kMiB, "1.00", "1,00"},
    {5000000000, kGiB, "4.66", "4,66"},
    {1, 8, "0.13", "0,13"},
    {-1, 8, "-0.13", "-0,13"},
    {1234567891, 1000, "1,234,567.89", "1.234.567,89"},
    {std::numeric_limits<std::int64_t>::max(), kGiB, "8,589,934,592.00", "8.589.934.592,00"},
};

TEST(NumberFormatTest, N2UnderEnglishGermanAndInvariantCultures) {
    for (const auto& c : kN2Cases) {
        const auto value = Decimal::quotient(c.numerator, c.denominator);
        {
            ScopedCulture culture("en-US");
            EXPECT_EQ(utf8(formatN2(value)), c.english) << value.toString();
        }
        {
            ScopedCulture culture("de-DE");
            EXPECT_EQ(utf8(formatN2(value)), c.german) << value.toString();
        }
        {
            ScopedCulture culture("");
            EXPECT_EQ(utf8(formatN2(value)), c.english) << value.toString();
        }
        // Runs outside the three scopes, so its result must not depend on a culture set for the
        // call.
        EXPECT_EQ(utf8(formatN2Invariant(value)), c.english);
    }
}

// The formatters are shared: threads formatting at once, each in its own format, get what one
// thread alone gets.
TEST(NumberFormatTest, FormatsFromManyThreadsAtOnce) {
    ScopedCulture culture("de-DE");
    const Decimal value = Decimal::parse("1234567.891");
    std::vector<std::u16string> alone;
    for (int decimals = 0; decimals < 4; ++decimals) {
        // Even counts of decimals are grouped and odd ones are not, so the four threads ask for
        // four different formats at the same time.
        alone.push_back(formatFixed(value, decimals, decimals % 2 == 0));
    }
    EXPECT_EQ(utf8(alone[2]), "1.234.567,89");
    std::atomic<int> different = 0;
    std::vector<std::thread> threads;
    for (int decimals = 0; decimals < 4; ++decimals) {
        // `decimals` is copied because the loop changes it while threads run. The rest is shared
        // by reference, which holds because the threads are joined before those variables end, and
        // `alone` is only read meanwhile.
        threads.emplace_back([&, decimals] {
            for (int i = 0; i < 100; ++i) {
                // Adds 1 for each mismatch. The workers never set a culture, so matching the
                // German results also shows that the one set above applies to them.
                different += formatFixed(value, decimals, decimals % 2 == 0) !=
                             alone[static_cast<std::size_t>(decimals)];
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(different, 0);
}

TEST(NumberFormatTest, PosixDefaultLocaleCountsAsInvariant) {
    // The ICU default locale belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const char* name : {"en_US_POSIX", "C", "de_DE"}) {
        icu::Locale::setDefault(icu::Locale(name), status);
        // Makes the culture follow the new default locale; a culture chosen earlier would
        // otherwise stay in force.
        resetCurrentCulture();
        const bool german = std::string(name) == "de_DE";
        EXPECT_EQ(utf8(formatN2(Decimal(1023))), german ? "1.023,00" : "1,023.00") << name;
        EXPECT_EQ(currentCultureName(), german ? "de-DE" : "") << name;
    }
    icu::Locale::setDefault(saved, status);
    resetCurrentCulture();
}

TEST(NumberFormatTest, CultureNamesAreChecked) {
    EXPECT_THROW(setCurrentCulture("not a culture!"), std::invalid_argument);
    {
        ScopedCulture culture("de_DE");
        // Names are normalised to a hyphen, whichever separator was given.
        EXPECT_EQ(currentCultureName(), "de-DE");
        {
            ScopedCulture inner("fr-FR");
            EXPECT_EQ(currentCultureName(), "fr-FR");
        }
        EXPECT_EQ(currentCultureName(), "de-DE");
    }
}

TEST(CompositeFormatTest, FillsPlaceholdersUnderTheInvariantCulture) {
    ScopedCulture culture("de-DE");  // must not matter
    const std::u16string name = u"b1";
    EXPECT_EQ(formatInvariant(u"Done: {0}/{1}", 3, 4), u"Done: 3/4");
    EXPECT_EQ(formatInvariant(u"Installing: {0}%", 12), u"Installing: 12%");
    EXPECT_EQ(formatInvariant(u"{1}{0}{1}", u"a", name), u"b1ab1");
    EXPECT_EQ(formatInvariant(u"{0:N2}B", Decimal(1023)), u"1,023.00B");
    // `N` groups thousands and uses two decimals unless a count follows; `F` does not group.
    // 1234.5 is a tie at no decimals and becomes 1,235.
    EXPECT_EQ(formatInvariant(u"{0:N0}|{0:F1}|{0:N}", 1234.5), u"1,235|1234.5|1,234.50");
    EXPECT_EQ(formatInvariant(u"{0}|{1}|{2}", 0.5, -1.0e21, std::uint64_t{18446744073709551615u}),
              u"0.5|-1E+21|18446744073709551615");
    // Small values switch to an exponent between 0.0001 and 0.00001. The float prints as 0.1,
    // without the extra digits that widening it to double would bring out.
    EXPECT_EQ(formatInvariant(u"{0}|{1}|{2}|{3}", 100000.0, 0.0001, 0.00001, 0.1f),
              u"100000|0.0001|1E-05|0.1");
    // A positive width pads on the left, a negative one on the right. In the next check, doubled
    // braces stand for literal ones around the placeholder.
    EXPECT_EQ(formatInvariant(u"[{0,5}][{0,-5}]", 42), u"[   42][42   ]");
    EXPECT_EQ(formatInvariant(u"{{{0}}}", 1), u"{1}");
    EXPECT_EQ(formatInvariant(u"no placeholders"), u"no placeholders");
    EXPECT_EQ(formatInvariant(u"{0}", std::numeric_limits<double>::quiet_NaN()), u"NaN");
}

TEST(CompositeFormatTest, CurrentCultureShapesTheNumbers) {
    const struct {
        const char* culture;
        const char16_t* sizes;
        const char16_t* plain;
    } cases[] = {{"en-US", u"1,023.00B 4.66GB", u"0.5 3 1.25"},
                 {"de-DE", u"1.023,00B 4,66GB", u"0,5 3 1,25"},
                 {"", u"1,023.00B 4.66GB", u"0.5 3 1.25"}};
    // The culture reaches plain placeholders too, not just those with a number format: 0.5 becomes
    // 0,5 in German.
    for (const auto& c : cases) {
        ScopedCulture culture(c.culture);
        EXPECT_EQ(formatCurrentCulture(u"{0:N2}B {1:N2}GB", Decimal(1023),
                                       Decimal::quotient(5000000000, kGiB)),
                  c.sizes)
            << c.culture;
        EXPECT_EQ(formatCurrentCulture(u"{0} {1} {2}", 0.5, 3, Decimal::parse("1.25")), c.plain)
            << c.culture;
    }
    ScopedCulture german("de-DE");
    EXPECT_EQ(formatFixed(Decimal::parse("1234.5"), 1, false), u"1234,5");
    EXPECT_EQ(formatFixed(Decimal::parse("1234.5"), 0, true), u"1.235");
    EXPECT_THROW(formatFixed(Decimal(1), 100, true), std::invalid_argument);
}

TEST(CompositeFormatTest, RejectsMalformedPatterns) {
    // Each pattern gets one argument, so `{1}` fails for naming a second one. The others are
    // unbalanced braces, bad indexes, a missing width, or formats that are unknown or have
    // trailing text.
    for (const char16_t* bad :
         {u"{", u"}", u"{0", u"{a}", u"{1}", u"{0:X}", u"{0,}", u"a}b", u"{0:N2x}", u"{-1}"}) {
        EXPECT_THROW(formatInvariant(bad, 5), FormatError) << utf8(std::u16string(bad));
    }
    EXPECT_THROW(formatInvariant(u"{0:N2}", u"text"), FormatError);
}

}  // namespace
}  // namespace engine
