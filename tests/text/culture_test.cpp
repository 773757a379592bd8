/*
 * Checks that natural-order comparison and text search obey the culture in force when they are
 * called. Each test holds a ScopedCulture around its calls to Alphanumeric::compare or the search
 * methods of Slice, so an expectation belongs to the culture of its block. The last test repeats
 * the searches from several threads at once.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <thread>
#include <vector>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/slice.h"
#include "scoped_culture.h"

namespace brisk::text {
namespace {

using brisk::text::testing::ScopedCulture;

TEST(Culture, TextComparisonFollowsTheCurrentCulture) {
    for (const char* culture : {"en_US_POSIX", "de_DE", "sv_SE"}) {
        const ScopedCulture scoped(culture);
        EXPECT_EQ(
            Alphanumeric::compare(u"img12", u"IMG12", StringComparison::CurrentCultureIgnoreCase),
            0)
            << culture;
        EXPECT_NE(Alphanumeric::compare(u"img12", u"IMG12", StringComparison::CurrentCulture), 0)
            << culture;
    }
    // Swedish sorts a-ring after z; German sorts it with a.
    {
        const ScopedCulture scoped("sv_SE");
        EXPECT_GT(Alphanumeric::compare(u"\u00E5", u"z", StringComparison::CurrentCulture), 0);
        // The invariant result must not move with the current culture: a-ring stays before z
        // although Swedish is in force.
        EXPECT_LT(Alphanumeric::compare(u"\u00E5", u"z", StringComparison::InvariantCulture), 0);
    }
    {
        const ScopedCulture scoped("de_DE");
        EXPECT_LT(Alphanumeric::compare(u"\u00E5", u"z", StringComparison::CurrentCulture), 0);
    }
}

TEST(Culture, TextSearchFollowsTheCurrentCulture) {
    const std::u16string text = u"Stra\u00DFe und Strasse";
    const ScopedCulture scoped("de_DE");
    // The first word fills indexes 0 to 5 and a space 6, so "und" starts at 7 and the second
    // "Stra" at 11.
    EXPECT_EQ(Slice(text).indexOf(u"und"), 7);
    EXPECT_EQ(Slice(text).lastIndexOf(u"Stra"), 11);
    EXPECT_EQ(Slice(text).indexOf(u"UND"), -1);
}

TEST(Culture, ThreadsSearchWithTheirOwnCollators) {
    const std::u16string text = u"Stra\u00DFe und Strasse";
    const ScopedCulture scoped("de_DE");
    std::vector<std::thread> threads;
    // Sized before the first thread starts, because each thread keeps a reference to its own
    // element and counts there without a lock.
    std::vector<int> found(4, 0);
    for (int& hits : found) {
        threads.emplace_back([&text, &hits] {
            for (int k = 0; k < 50; ++k) {
                if (Slice(text).indexOf(u"und") == 7 && Slice(text).lastIndexOf(u"Stra") == 11) {
                    ++hits;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(found, std::vector<int>(4, 50));
}

}  // namespace
}  // namespace brisk::text
