/*
 * Checks two related orderings: versions of three dotted parts, and the natural order in which a
 * run of digits compares as a number. Tables fix chosen results, both ways round. Random texts
 * then compare the library's natural order with a plain implementation kept in this file, and the
 * direct comparison of version texts with that of parsed versions. The last test ties the two
 * orderings together, because version parts must compare by the natural order without case.
 */
#include "brisk/text/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/errors.h"

namespace brisk::text {
namespace {

using OptText = std::optional<std::u16string>;

// The expected number tells which part decided: 3 for major, 2 for minor, 1 for patch, with the
// sign of the left side. 1.10 against 1.9 is 2, because the minor 10 is greater than 9.
struct VersionCase {
    OptText left;
    OptText right;
    int expected;
};

const VersionCase kVersionCases[] = {
    {u"1.10", u"1.9", 2},
    {u"2.0", u"10.0", -3},
    {u"1.2.3", u"1.2.10", -1},
    {u"1.2", u"1.2.0", 0},
    {u"", u"0", 0},
    {u"0", u"0.0.0", 0},
    {u"00", std::nullopt, 0},
    {std::nullopt, std::nullopt, 0},
    {std::nullopt, u"", 0},
    {u"1.2.3.4", u"1.2.3", 1},
    {u"1.2.3", u"1.2.3a", -1},
    {u"1.0-beta", u"1.0-BETA", 0},
    {u"1.0-RC", u"1.0-rc", 0},
    {u"01.2", u"1.2", 0},
    {u"x1.2", u"1.2", 3},
    {u".5", u"0.5", 0},
    {u"1..2", u"1.0.2", 0},
    {u"1.", u"1.0", 0},
    {u"1.0.0", u"1.0.1", -1},
    {u"3", u"2.99.99", 3},
    {u"1.2.3", u"1.3", -2},
    {u"10.0.0", u"9.9.9", 3},
    {u"1.0.0-alpha", u"1.0.0-beta", -1},
    {u"1.0.12345678901234567890", u"1.0.12345678901234567891", -1},
};

TEST(Version, CompareTable) {
    for (const auto& c : kVersionCases) {
        const auto label = [&](const OptText& t) {
            return t ? std::string(t->begin(), t->end()) : "<absent>";
        };
        EXPECT_EQ(Version::compare(c.left, c.right), c.expected)
            << label(c.left) << " vs " << label(c.right);
        // Swapping the sides must turn the exact number around, not just its sign.
        EXPECT_EQ(Version::compare(c.right, c.left), -c.expected)
            << label(c.right) << " vs " << label(c.left);
        const Version left = Version::parse(c.left);
        EXPECT_EQ(left.CompareTo(c.right), c.expected);
        EXPECT_EQ(Version::compare(left, Version::parse(c.right)), c.expected);
        EXPECT_EQ(left.Equals(c.right), c.expected == 0);
    }
}

TEST(Version, TakesEveryTextForm) {
    const std::u16string text = u"1.2";
    EXPECT_EQ(Version::compare(u"1.2", text), 0);
    EXPECT_EQ(Version::compare(std::u16string(u"1.3"), std::u16string_view(text)), 2);
    // The absent side reads as 0, so major 1 against 0 decides with 3.
    EXPECT_EQ(Version::compare(Slice::create(text), std::nullopt), 3);
    EXPECT_LT(Version::parse(text), Version::parse(u"1.10"));
    EXPECT_TRUE(Version::parse(u"1.2.0") == Version::parse(text));
}

TEST(Version, Parts) {
    struct Case {
        const char16_t* text;
        const char16_t* major;
        const char16_t* minor;
        const char16_t* patch;
    };
    const Case cases[] = {
        {u"1.2.3", u"1", u"2", u"3"}, {u"1.2", u"1", u"2", u"0"},       {u"7", u"7", u"0", u"0"},
        {u".5", u"0", u"5", u"0"},    {u"1..2", u"1", u"0", u"2"},      {u"1.", u"1", u"0", u"0"},
        {u"", u"0", u"0", u"0"},      {u"1.2.3.4", u"1", u"2", u"3.4"}, {u"a.b.", u"a", u"b", u"0"},
    };
    for (const auto& c : cases) {
        const Version v = Version::parse(c.text);
        EXPECT_EQ(v.major().ToString(), c.major);
        EXPECT_EQ(v.minor().ToString(), c.minor);
        EXPECT_EQ(v.patch().ToString(), c.patch);
    }
    const Version none;
    EXPECT_EQ(none.major().ToString(), u"0");
    EXPECT_EQ(none.CompareTo(u"0"), 0);
    // The version keeps views into this text, so the text must live at least as long as the
    // version and its parts.
    const std::u16string text = u"4.5.6";
    EXPECT_EQ(Version::parse(text).minor().buffer().data(), text.data());  // never copied
}

// The sign is checked in every row; the exact number only where one is given.
struct AlphaCase {
    OptText left;
    OptText right;
    StringComparison mode;
    int sign;
    std::optional<int> exact;
};

// Leading zeros do not count, so "x09" equals "x9". Without them the longer run of digits is the
// greater number, and between runs of equal length the first differing digit decides, so the
// 30-digit pair needs no integer type that could hold it. When one side is used up, the result is
// the number of units left on the other, as for "file" and "file1".
const AlphaCase kAlphaCases[] = {
    {u"x9", u"x10", StringComparison::Ordinal, -1, {}},
    {u"x09", u"x9", StringComparison::Ordinal, 0, 0},
    {u"a007", u"a7", StringComparison::Ordinal, 0, 0},
    {u"0", u"00", StringComparison::Ordinal, 0, 0},
    {u"file", u"file1", StringComparison::Ordinal, -1, -1},
    {u"ab1", u"abc", StringComparison::Ordinal, -1, {}},
    {u"abc", u"ABC", StringComparison::Ordinal, 1, {}},
    {u"abc", u"ABC", StringComparison::OrdinalIgnoreCase, 0, 0},
    {u"0", u"", StringComparison::Ordinal, 1, 1},
    {std::nullopt, u"abc", StringComparison::Ordinal, -1, -3},
    {u"abc", std::nullopt, StringComparison::Ordinal, 1, 3},
    {std::nullopt, std::nullopt, StringComparison::Ordinal, 0, 0},
    {u"01", u"a", StringComparison::Ordinal, -1, {}},
    {u"a2b", u"a10b", StringComparison::Ordinal, -1, {}},
    {u"a10b", u"a10c", StringComparison::Ordinal, -1, {}},
    {u"v1.10", u"v1.9", StringComparison::Ordinal, 1, {}},
    {u"100", u"99", StringComparison::Ordinal, 1, {}},
    {u"123456789012345678901234567890",
     u"123456789012345678901234567891",
     StringComparison::Ordinal,
     -1,
     {}},
    {u"img12", u"IMG12", StringComparison::CurrentCultureIgnoreCase, 0, {}},
    {u"img12", u"IMG12", StringComparison::InvariantCultureIgnoreCase, 0, {}},
    {u"a9", u"b1", StringComparison::InvariantCulture, -1, {}},
    {u"x", u"x", StringComparison::CurrentCulture, 0, {}},
    // A run that is a prefix of the other sorts first, under every mode.
    {u"ab1", u"abc1", StringComparison::Ordinal, -1, {}},
    {u"ab1", u"abc1", StringComparison::InvariantCulture, -1, {}},
    {u"ab1", u"abc1", StringComparison::CurrentCulture, -1, {}},
};

TEST(Alphanumeric, CompareTable) {
    for (const auto& c : kAlphaCases) {
        const int result = Alphanumeric::compare(c.left, c.right, c.mode);
        const auto text = [](const OptText& t) {
            return t ? std::string(t->begin(), t->end()) : "<absent>";
        };
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << text(c.left) << " vs " << text(c.right);
        if (c.exact) {
            EXPECT_EQ(result, *c.exact) << text(c.left) << " vs " << text(c.right);
        }
        const int reverse = Alphanumeric::compare(c.right, c.left, c.mode);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
    // Without a mode the comparison is Ordinal.
    EXPECT_EQ(Alphanumeric::compare(u"abc", u"ABC"),
              Alphanumeric::compare(u"abc", u"ABC", StringComparison::Ordinal));
}

TEST(Alphanumeric, ComparesStretches) {
    const std::u16string left = u"[img12]";
    const std::u16string right = u"img9.png";
    // Each text is followed by a start and a length: "img12" against "img9". The brackets and
    // ".png" lie outside the stretches and must not count.
    EXPECT_GT(Alphanumeric::compare(left, 1, 5, right, 0, 4, StringComparison::Ordinal), 0);
    EXPECT_EQ(Alphanumeric::compare(left, 1, 3, right, 0, 3, StringComparison::Ordinal), 0);
    // 5 + 5 = 10 passes the seven units, so this throws; stretches are not cut to the text. A
    // negative start throws as well and does not count from the end.
    EXPECT_THROW(Alphanumeric::compare(left, 5, 5, right, 0, 1, StringComparison::Ordinal),
                 IndexOutOfRangeError);
    EXPECT_THROW(Alphanumeric::compare(left, -1, 2, right, 0, 1, StringComparison::Ordinal),
                 IndexOutOfRangeError);
}

// The natural-order rule written as plainly as possible: find a chunk on each side, then compare.
namespace reference {

bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Finds the run that begins at start, which must be below end, and returns whether it is a number.
// ce is the end of the run, and cs is where its significant digits begin. In "007a", ce passes
// both zeros and the 7, giving cs = 2 and ce = 3.
bool chunk(const char16_t* s, int start, int end, int& cs, int& ce) {
    ce = start + 1;
    bool numeric = false;
    if (s[start] == u'0') {
        while (ce < end && s[ce] == u'0') {
            ++ce;
        }
        // Zeros only: the last one is kept as the number, so "0" and "00" both have one
        // significant digit and compare equal.
        if (ce == end) {
            cs = end - 1;
        } else if (s[ce] >= u'1' && s[ce] <= u'9') {
            ++ce;
            cs = ce - 1;
        } else {
            cs = ce - 1;
        }
        numeric = true;
    } else {
        cs = start;
        numeric = s[start] >= u'1' && s[start] <= u'9';
    }
    // Extends the run while the units stay of the same kind; a text run ends at any digit,
    // including a zero.
    while (ce < end && digit(s[ce]) == numeric) {
        ++ce;
    }
    return numeric;
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Compares run by run. Two numbers compare first by their count of significant digits, then digit
// by digit. Each run takes at least one unit, so the loop ends.
int compare(const std::u16string& left, const std::u16string& right, bool ignoreCase) {
    const char16_t* a = left.data();
    const char16_t* b = right.data();
    const int endL = static_cast<int>(left.size());
    const int endR = static_cast<int>(right.size());
    int l = 0;
    int r = 0;
    while (l < endL && r < endR) {
        int ls = 0, le = 0, rs = 0, re = 0;
        const bool nl = chunk(a, l, endL, ls, le);
        const bool nr = chunk(b, r, endR, rs, re);
        if (nl && nr) {
            if (le - ls != re - rs) {
                return (le - ls) - (re - rs);
            }
            for (int k = 0; k < le - ls; ++k) {
                if (a[ls + k] != b[rs + k]) {
                    return a[ls + k] - b[rs + k];
                }
            }
        } else {
            // If either side is text, the whole runs are compared from l and r, leading zeros
            // included: "01" against "a" gives 48 - 97 = -49. Length decides only when the common
            // part is equal.
            const int n = std::min(le - l, re - r);
            for (int k = 0; k < n; ++k) {
                const int d = ignoreCase ? upper(a[l + k]) - upper(b[r + k]) : a[l + k] - b[r + k];
                if (d != 0) {
                    return d;
                }
            }
            if (le - l != re - r) {
                return (le - l) - (re - r);
            }
        }
        l = le;
        r = re;
    }
    // With the right side used up, the result is what is left of the left side, or 0 if both have
    // ended. Otherwise it is minus the rest of the right side.
    return r == endR ? endL - l : r - endR;
}

}  // namespace reference

// Texts of up to `maxLength` characters drawn from a small alphabet, the same on every run.
class RandomTexts {
public:
    // The alphabet must not be empty, since size() - 1 would wrap around. A character listed
    // several times is drawn more often.
    RandomTexts(std::u16string alphabet, int maxLength, unsigned seed)
        : m_alphabet(std::move(alphabet)),
          m_random(seed),
          m_pick(0, m_alphabet.size() - 1),
          m_length(0, maxLength) {}

    std::u16string operator()() {
        std::u16string text;
        for (int n = m_length(m_random); n > 0; --n) {
            text.push_back(m_alphabet[m_pick(m_random)]);
        }
        return text;
    }

private:
    // Declared before m_pick, because members are initialized in this order and m_pick is built
    // from the alphabet's size.
    std::u16string m_alphabet;
    std::mt19937 m_random;
    std::uniform_int_distribution<size_t> m_pick;
    std::uniform_int_distribution<int> m_length;
};

TEST(Alphanumeric, AgreesWithThePlainRuleOnRandomTexts) {
    RandomTexts make(u"000129aAbB.-!~", 9, 2024);
    for (int k = 0; k < 20000; ++k) {
        const std::u16string a = make();
        // Every third pair shares the first half of a, so that the comparison often gets past the
        // first run before it finds a difference.
        std::u16string b = k % 3 == 0 ? a.substr(0, a.size() / 2) + make() : make();
        for (const bool ignoreCase : {false, true}) {
            const auto mode =
                ignoreCase ? StringComparison::OrdinalIgnoreCase : StringComparison::Ordinal;
            // The full result must match, not only its sign, so a change in the returned sizes
            // also fails here.
            ASSERT_EQ(Alphanumeric::compare(a, b, mode), reference::compare(a, b, ignoreCase))
                << std::string(a.begin(), a.end()) << " vs " << std::string(b.begin(), b.end());
        }
    }
}

TEST(Version, TextCompareAgreesWithParsedVersions) {
    RandomTexts make(u"0012399..aB-", 10, 99);
    for (int k = 0; k < 20000; ++k) {
        const std::u16string a = make();
        const std::u16string b = make();
        // Comparing the texts directly must give the same number as parsing both first.
        const int expected = Version::parse(a).CompareTo(Version::parse(b));
        ASSERT_EQ(Version::compare(a, b), expected)
            << std::string(a.begin(), a.end()) << " vs " << std::string(b.begin(), b.end());
        // The parts compare with the natural order, ignoring case.
        const Version va = Version::parse(a);
        const Version vb = Version::parse(b);
        int byParts = 0;
        const std::pair<Slice, Slice> parts[] = {
            {va.major(), vb.major()}, {va.minor(), vb.minor()}, {va.patch(), vb.patch()}};
        for (int part = 0; part < 3 && byParts == 0; ++part) {
            const int c = Slice::compareAlphanumeric(parts[part].first, parts[part].second, true);
            // The first part that differs decides. Part 0 gives 3 or -3, part 1 gives 2 or -2, and
            // part 2 gives 1 or -1; a tie keeps 0, and the loop goes on to the next part.
            byParts = c < 0 ? part - 3 : (c > 0 ? 3 - part : 0);
        }
        ASSERT_EQ(expected, byParts);
    }
}

}  // namespace
}  // namespace brisk::text
