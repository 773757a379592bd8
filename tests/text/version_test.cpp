#include "brisk/text/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/errors.h"

namespace brisk::text {
namespace {

using OptText = std::optional<std::u16string>;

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
    const std::u16string text = u"4.5.6";
    EXPECT_EQ(Version::parse(text).minor().buffer().data(), text.data());  // never copied
}

struct AlphaCase {
    OptText left;
    OptText right;
    StringComparison mode;
    int sign;
    std::optional<int> exact;
};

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
    EXPECT_EQ(Alphanumeric::compare(u"abc", u"ABC"),
              Alphanumeric::compare(u"abc", u"ABC", StringComparison::Ordinal));
}

TEST(Alphanumeric, ComparesStretches) {
    const std::u16string left = u"[img12]";
    const std::u16string right = u"img9.png";
    EXPECT_GT(Alphanumeric::compare(left, 1, 5, right, 0, 4, StringComparison::Ordinal), 0);
    EXPECT_EQ(Alphanumeric::compare(left, 1, 3, right, 0, 3, StringComparison::Ordinal), 0);
    EXPECT_THROW(Alphanumeric::compare(left, 5, 5, right, 0, 1, StringComparison::Ordinal),
                 IndexOutOfRangeError);
    EXPECT_THROW(Alphanumeric::compare(left, -1, 2, right, 0, 1, StringComparison::Ordinal),
                 IndexOutOfRangeError);
}

}  // namespace
}  // namespace brisk::text
