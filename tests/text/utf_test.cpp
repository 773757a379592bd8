#include "brisk/text/utf.h"

#include <gtest/gtest.h>

namespace brisk::text {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
    const std::u16string text(u"a\u00e9\u4e2d\U0001F600\0z", 7);
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    EXPECT_EQ(toUtf8(u"\u00e9"), "\xc3\xa9");
}

TEST(Utf, IllFormedInputBecomesReplacementCharacter) {
    EXPECT_EQ(fromUtf8("a\xff"
                       "b"),
              u"a\ufffdb");
    const char16_t loneSurrogate[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(toUtf8(std::u16string_view(loneSurrogate, 3)), "x\xef\xbf\xbdy");
}

}  // namespace
}  // namespace brisk::text
