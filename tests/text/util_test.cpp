/*
 * Covers the text helpers in Util: variable replacement, equality without case, lazy joining,
 * composite formatting and the short makers of slices. Replacement reports failures to a
 * process-wide exception sink and keeps its input, while formatting throws and leaves the builder
 * as it was. The tests also fix who owns the data: replace can hand its input back without
 * copying, and join borrows lvalues but keeps temporaries alive.
 */
#include "brisk/text/util.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <vector>

#include "brisk/text/slice.h"

namespace brisk::text {
namespace {

using Vars = std::map<std::u16string, std::u16string>;

// Collects what replace hands to the exception log during one test.
class CapturedErrors {
public:
    // Clears the list first, because it is static and would still hold what an earlier test
    // logged. The lambda captures nothing and reaches the list through messages(), which is why
    // the list cannot be a plain member.
    CapturedErrors() {
        messages().clear();
        Util::setExceptionSink([](const std::exception& e) { messages().emplace_back(e.what()); });
    }
    // Takes the sink away again, so that later tests do not write into this list.
    ~CapturedErrors() { Util::setExceptionSink(nullptr); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> seen;
        return seen;
    }
};

TEST(UtilReplace, Table) {
    const Vars vars{{u"who", u"World"}, {u"x", u"1"}, {u"a_1", u"{x}"}};
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // Only braces around a valid name count as a variable. In "{{x}}" the inner "{x}" becomes 1
    // and the outer braces stay. Names are case-sensitive, so "{X}" is unknown and becomes a
    // visible marker.
    const Case cases[] = {
        {u"Hello {who}!", u"Hello World!"},
        {u"{a-b} {} { x }", u"{a-b} {} { x }"},
        {u"{{x}}", u"{1}"},
        {u"{x}{x}{X}", u"11(UNDEFINED-X)"},
        {u"{a_1}", u"{x}"},  // values are not scanned again
        {u"{who", u"{who"},
        {u"{\u00E9}", u"{\u00E9}"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::replace(c.text, vars), c.expected);
    }
    EXPECT_EQ(Util::replace(u"Hello {who}!", Vars{}), u"Hello (UNDEFINED-who)!");
    // A key that is present with an absent value gives empty text, unlike a missing key, which
    // gives the marker.
    const std::unordered_map<std::u16string, std::optional<std::u16string>> optional{
        {u"gone", std::nullopt}, {u"here", u"!"}};
    EXPECT_EQ(Util::replace(u"[{gone}{here}]", optional), u"[!]");
}

TEST(UtilReplace, NoVariableHandsTheInputBack) {
    // 200 units are too many for the storage inside a string object, so they live on the heap and
    // a move keeps their address. A short text would change its address even when moved.
    std::u16string text(200, u'a');
    const char16_t* data = text.data();
    const std::u16string result = Util::replace(std::move(text), Vars{});
    EXPECT_EQ(result.data(), data);
}

TEST(UtilReplace, FailureIsLoggedAndTheInputKept) {
    const CapturedErrors errors;
    const Vars* absent = nullptr;
    // The absent table matters only once a variable needs it: this call logs one error that names
    // "vars", and the text without variables below logs nothing more.
    EXPECT_EQ(Util::replace(u"a {b} c", absent), u"a {b} c");
    ASSERT_EQ(CapturedErrors::messages().size(), 1U);
    EXPECT_NE(CapturedErrors::messages()[0].find("vars"), std::string::npos);
    EXPECT_EQ(Util::replace(u"no variables", absent), u"no variables");
    EXPECT_EQ(CapturedErrors::messages().size(), 1U);
}

TEST(UtilEqual, IgnoresCase) {
    const std::optional<std::u16string> absent;
    const std::optional<std::u16string> empty = u"";
    EXPECT_TRUE(Util::equal(u"abc", u"ABC"));
    EXPECT_FALSE(Util::equal(u"abc", u"abd"));
    EXPECT_TRUE(Util::equal(absent, absent));
    // Absent equals only absent; it is not the same as the empty text, in either order.
    EXPECT_FALSE(Util::equal(absent, empty));
    EXPECT_FALSE(Util::equal(empty, absent));
}

TEST(UtilJoin, LazyAndRepeatable) {
    const std::vector<std::u16string> three{u"a", u"bc", u"d"};
    const auto joined = Util::join(std::u16string_view(u", "), three);
    EXPECT_EQ(std::u16string(joined.begin(), joined.end()), u"a, bc, d");
    EXPECT_EQ(std::u16string(joined.begin(), joined.end()), u"a, bc, d");
    // The vector is a temporary that is gone after this statement, so the join must own it for
    // begin and end to work below.
    const auto none = Util::join(std::u16string_view(u", "), std::vector<std::u16string>{});
    EXPECT_EQ(none.begin(), none.end());
    const auto one = Util::join(std::u16string_view(u"-"), std::vector<std::u16string>{u"solo"});
    EXPECT_EQ(std::u16string(one.begin(), one.end()), u"solo");
    const std::u16string text = u"x y z";
    // The absent slice in the middle adds no characters but still counts as an element, so both
    // separators appear.
    const auto slices =
        Util::join(std::u16string(u"+"),
                   std::vector<Slice>{Slice::create(text, 0, 1), Slice(), Slice::create(text, 4)});
    EXPECT_EQ(std::u16string(slices.begin(), slices.end()), u"x++z");
    // Containers passed as lvalues are borrowed, not copied: the join sees their later changes.
    std::vector<std::u16string> parts{u"a", u"b"};
    std::u16string dash = u"-";
    const auto borrowed = Util::join(dash, parts);
    parts[1] = u"c";
    dash = u"+";
    EXPECT_EQ(std::u16string(borrowed.begin(), borrowed.end()), u"a+c");
    auto walk = joined.GetEnumerator();
    ASSERT_TRUE(walk.moveNext());
    EXPECT_EQ(walk.current(), u'a');
    EXPECT_THROW(walk.reset(), NotSupportedError);
}

TEST(UtilFormat, InvariantComposite) {
    struct Case {
        const char16_t* format;
        std::vector<FormatArg> args;
        std::u16string expected;
    };
    const std::u16string name = u"bundle";
    // Fixed formats round halves away from zero: 2.25 gives 2.3 and -2.25 gives -2.3. A carry can
    // lengthen the number, as 99999.96 becomes 100,000.0, or raise the exponent, as -9.9996
    // becomes -1.000E+001. A result that rounds to zero loses its minus sign: -0.4 gives 0.
    const std::vector<Case> cases = {
        {u"Done: {0}/{1}", {3, 7}, u"Done: 3/7"},
        {u"{0:N2}", {1023.0}, u"1,023.00"},
        {u"{0:N2}", {1234567.891}, u"1,234,567.89"},
        {u"{0:N0}", {-1234}, u"-1,234"},
        {u"{0:F1}", {2.25}, u"2.3"},
        {u"{0:F1}", {-2.25}, u"-2.3"},
        {u"{0:F2}", {0.125}, u"0.13"},
        {u"{0:F1}", {0.05}, u"0.1"},  // 0.05 is a little above its decimal text
        {u"{0:F0}", {-0.4}, u"0"},
        {u"{0:N1}", {99999.96}, u"100,000.0"},
        {u"{0:E3}", {-9.9996}, u"-1.000E+001"},
        {u"{0:E1}", {0.000123}, u"1.2E-004"},
        {u"{0:E2}", {0.0}, u"0.00E+000"},
        {u"{0:F99}", {1.0}, u"1." + std::u16string(99, u'0')},
        {u"{0:F3}", {7}, u"7.000"},
        {u"{0:D5}", {-42}, u"-00042"},
        {u"{0:X}", {255}, u"FF"},
        {u"{0:x4}", {255U}, u"00ff"},
        {u"{0:E2}", {12345.0}, u"1.23E+004"},
        {u"{0}", {0.1}, u"0.1"},
        // The general format: fixed notation unless the exponent is -5 or less or reaches the
        // precision; the shortest digits that read back, as a float for a float.
        {u"{0}|{1}|{2}", {100000.0, 1000000.0, 0.0001}, u"100000|1000000|0.0001"},
        {u"{0}|{1}|{2}", {0.00001, 1e17, 1e16}, u"1E-05|1E+17|10000000000000000"},
        {u"{0:G}|{0:R}|{0}", {0.1f}, u"0.1|0.1|0.1"},
        {u"{0}|{1}", {1e9f, 123456789.0f}, u"1E+09|123456790"},
        {u"{0:G3}|{0:G1}|{0:G0}", {3.14159}, u"3.14|3|3.14159"},
        {u"{0:G2}|{1:g2}|{2:G3}", {100.0, 0.000012345, -0.0001234}, u"1E+02|1.2e-05|-0.000123"},
        {u"{0:G3}|{1:G3}|{2:G}", {12345, -999, 12345}, u"1.23E+04|-999|12345"},
        {u"{0}", {true}, u"True"},
        {u"{0}|{1}", {u'c', name}, u"c|bundle"},
        {u"[{0,5}][{0,-5}]", {u"ab"}, u"[   ab][ab   ]"},
        {u"{{{0}}}", {1}, u"{1}"},
        {u"{0}", {std::nullopt}, u""},
        {u"{1}{0}", {u"a", u"b"}, u"ba"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::format(c.format, std::span<const FormatArg>(c.args)), c.expected);
    }
    std::u16string sb = u">";
    // Formatting into a builder appends to it and returns that same object, not a copy.
    EXPECT_EQ(&Util::format(sb, u"{0}", {5}), &sb);
    EXPECT_EQ(sb, u">5");
}

TEST(UtilFormat, MalformedTextFails) {
    // With the one argument 1.5, "{1}" asks for an argument that is not there, X refuses a number
    // that is not an integer, and F100 is one beyond the F99 accepted above.
    for (const char16_t* bad :
         {u"{", u"}", u"{0", u"{a}", u"{0:N2", u"{1}", u"{0:Q}", u"{-1}", u"{0:F100}", u"{0:X}"}) {
        std::u16string sb = u"kept";
        EXPECT_THROW(Util::format(sb, bad, {1.5}), FormatError);
        // The text must be unchanged after a failure, so nothing may be left in the builder when
        // the error is thrown.
        EXPECT_EQ(sb, u"kept");
    }
}

TEST(UtilMakers, ViewOverTheText) {
    const std::u16string text = u"hello";
    EXPECT_EQ(Util::slice(text).ToString(), u"hello");
    EXPECT_EQ(Util::slice(text, -3).ToString(), u"llo");
    // slice takes a start and a length, range a start and an end: (1, 2) gives two units, while
    // (1, -1) stops before the last one.
    EXPECT_EQ(Util::slice(text, 1, 2).ToString(), u"el");
    EXPECT_EQ(Util::range(text, 1, -1).ToString(), u"ell");
    EXPECT_EQ(Util::segment(text, 2).ToString(), u"he");
    EXPECT_EQ(Util::sliceUnchecked(text, 3, 2).ToString(), u"lo");
    std::u16string key;
    std::u16string value;
    const std::pair<const std::u16string, std::u16string> entry{u"k", u"v"};
    Util::Deconstruct(entry, key, value);
    EXPECT_EQ(key, u"k");
    EXPECT_EQ(value, u"v");
}

}  // namespace
}  // namespace brisk::text
