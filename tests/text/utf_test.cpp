/*
 * Checks the conversions between UTF-8 and UTF-16, and the decoding of bytes whose byte order mark
 * picks the encoding; malformed input yields U+FFFD instead of an error.
 */
#include "brisk/text/utf.h"

#include <gtest/gtest.h>

namespace brisk::text {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
    // The length is given because the text holds a zero unit; the emoji takes two units, which
    // makes seven.
    const std::u16string text(u"a\u00e9\u4e2d\U0001F600\0z", 7);
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    EXPECT_EQ(toUtf8(u"\u00e9"), "\xc3\xa9");
}

TEST(Utf, IllFormedInputBecomesReplacementCharacter) {
    // The literal is split because "\xffb" would read the b as another hex digit.
    EXPECT_EQ(fromUtf8("a\xff"
                       "b"),
              u"a\ufffdb");
    const char16_t loneSurrogate[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(toUtf8(std::u16string_view(loneSurrogate, 3)), "x\xef\xbf\xbdy");
}

TEST(DecodeTextTest, ByteOrderMarkSelectsTheEncodingAndIsSkipped) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // FF FE 00 00 begins like the UTF-16 mark FF FE, so the longer mark must win. In the last case
    // 0x110000, a surrogate and two leftover bytes give one U+FFFD each.
    const Case cases[] = {
        {"", u""},
        {"a\xC3\xBC", u"a\u00fc"},
        {"\xEF\xBB\xBF{}", u"{}"},
        {std::string("\xFF\xFE{\0\xFC\0", 6), u"{\u00fc"},
        {std::string("\xFE\xFF\0{\0\xFC", 6), u"{\u00fc"},
        {std::string("\xFF\xFE=\xD8\0\xDE", 6), u"\U0001F600"},
        {"\xEF\xBB\xBF", u""},
        {"\xFF\xFE", u""},
        {std::string("\xFF\xFE{\0}", 5), u"{\uFFFD"},
        {"a\xFFz", u"a\uFFFDz"},
        {std::string("\xFE\xFF\xD8\0\0a", 6), u"\uFFFDa"},
        {std::string("\xFF\xFE\0\0{\0\0\0\0\xF6\x01\0", 12), u"{\U0001F600"},
        {std::string("\0\0\xFE\xFF\0\0\0{\0\x01\xF6\0", 12), u"{\U0001F600"},
        {std::string("\0\0\xFE\xFF\0\x11\0\0\0\0\xD8\0\0\0", 14), u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeText(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace brisk::text
