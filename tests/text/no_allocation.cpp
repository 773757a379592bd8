// Proves that views, natural-order comparison, versions, word counting and culture-aware
// searches never allocate: this binary replaces the global allocation functions with counting
// ones, and gives ICU counting memory functions too.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <new>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/slice.h"
#include "brisk/text/version.h"
#include "brisk/text/words.h"
#include "scoped_culture.h"

namespace {

// The flag and the counter belong to the thread, so allocations made by other threads do not
// disturb a measurement. They start from constants and are therefore usable by operator new even
// while static objects are being initialised.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// Writing a result to a volatile keeps the compiler from removing the string, and its allocation,
// as unused.
volatile size_t g_seen = 0;

// Built on malloc, so that it does not call operator new again. A size of 0 becomes 1, because
// operator new must return a non-null pointer and malloc(0) may return null.
void* allocate(std::size_t size) {
    if (t_counting) {
        ++t_allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// ICU expects a null pointer on failure, so malloc's result goes back as it is and nothing is
// thrown.
void* U_CALLCONV icuAllocate(const void*, std::size_t size) {
    if (t_counting) {
        ++t_allocations;
    }
    return std::malloc(size);
}
void* U_CALLCONV icuReallocate(const void*, void* p, std::size_t size) {
    if (t_counting) {
        ++t_allocations;
    }
    return std::realloc(p, size);
}
void U_CALLCONV icuFree(const void*, void* p) {
    std::free(p);
}

// Before any test runs, so that every block ICU holds comes from these functions.
const bool g_icuCounted = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The outcome is kept for CounterSeesAllocations, since without the counting functions a count
    // of zero would say nothing about ICU.
    u_setMemoryFunctions(nullptr, &icuAllocate, &icuReallocate, &icuFree, &status);
    return U_SUCCESS(status);
}();

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow form may not let bad_alloc escape, so failure becomes null; the attempt has been
// counted all the same.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
// Blocks come from malloc, so the forms of delete here release them with free; the sized ones need
// no size for that.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace brisk::text {
namespace {

// Counts the allocations made by work on this thread.
template <class Work>
long allocationsOf(Work work) {
    // The work is copied in before counting starts, so copying it is not measured. The flag is
    // cleared right after the work, which keeps the test framework's own allocations out. Calls
    // must not be nested, as an inner one would reset the counter and stop the counting.
    t_allocations = 0;
    t_counting = true;
    work();
    t_counting = false;
    return t_allocations;
}

// The zero counts expected below mean something only if the counters work. A string of 100
// characters is too long for the small buffer inside std::u16string or icu::UnicodeString, so each
// must allocate.
TEST(NoAllocation, CounterSeesAllocations) {
    EXPECT_GE(allocationsOf([] {
                  const std::u16string grown(100, u'x');
                  g_seen = grown.size();
              }),
              1);
    ASSERT_TRUE(g_icuCounted);
    EXPECT_GE(allocationsOf([] {
                  const icu::UnicodeString grown(100, U'x', 100);
                  g_seen = static_cast<size_t>(grown.length());
              }),
              1);
}

TEST(NoAllocation, SliceOperations) {
    const std::u16string text = u"  The Quick brown fox, version 1.10.3  ";
    const std::u16string other = u"the quick BROWN fox";
    // The case tables are built once, on first use; that is not part of the work measured.
    static_cast<void>(Slice::compare(Slice(text), Slice(other), true));
    int sink = 0;
    const long count = allocationsOf([&] {
        const Slice s = Slice::create(text);
        const Slice trimmed = s.trim();
        // These 19 characters are "The Quick brown fox", which differs from other in case alone,
        // so the comparisons that ignore case have to run to the end.
        const Slice sub = trimmed.range(0, 19);
        sink += sub.GetHashCode();
        sink += Slice::compare(sub, Slice(other), false);
        sink += Slice::compare(sub, Slice(other), true);
        sink += Slice::equals(sub, Slice(other), true) ? 1 : 0;
        sink += s.indexOf(u'q') + s.lastIndexOf(u'o', 3, -2) + s.indexOfAny(u"xyz", 1);
        sink += sub.startsWith(Slice(other), true) ? 1 : 0;
        sink += trimmed.endsWith(u"1.10.3") ? 1 : 0;
        int32_t at = 0;
        sink += s.position(sub, at) ? at : 0;
        sink += s.slice(-5, 2).length() + s.segment(4).length() + s.trimStart().index() +
                s.trimEnd().length();
        sink += Slice::compareAlphanumeric(sub, Slice(other), true);
        for (const char16_t c : sub) {
            sink += c;
        }
    });
    EXPECT_EQ(count, 0);
    EXPECT_NE(sink, 0);
}

TEST(NoAllocation, VersionAndAlphanumeric) {
    const std::u16string left = u"1.10.3-beta2";
    const std::u16string right = u"1.10.3-BETA10";
    const std::optional<std::u16string> absent;
    // The first call runs outside the measurement, so one-time setup is not counted.
    static_cast<void>(Version::compare(left, right));
    int sink = 0;
    const long count = allocationsOf([&] {
        sink += Version::compare(left, right);
        sink += Version::compare(absent, right);
        sink += Version::compare(u"2.0", u"10.0");
        const Version v = Version::parse(left);
        sink += v.major().length() + v.minor().length() + v.patch().length();
        sink += v.CompareTo(Version::parse(right));
        sink += Alphanumeric::compare(left, right);
        sink += Alphanumeric::compare(left, right, StringComparison::OrdinalIgnoreCase);
        sink += Alphanumeric::compare(left, 2, 4, right, 2, 4, StringComparison::Ordinal);
    });
    EXPECT_EQ(count, 0);
    EXPECT_NE(sink, 0);
}

TEST(NoAllocation, WordCounting) {
    const std::u16string text =
        u"Don't stop: well-known words, \u00E9t\u00E9 3.14 and \u4E2D\u6587!";
    static_cast<void>(Words::count(text));
    int32_t sink = 0;
    const long count = allocationsOf([&] {
        sink += Words::count(text);
        sink += Words::count(text, 6, 10);
        // The words come as slices, so the walk needs no string for each word.
        for (const Slice& word : Slice(text).words()) {
            sink += word.length();
        }
    });
    EXPECT_EQ(count, 0);
    EXPECT_GT(sink, 0);
}

using brisk::text::testing::ScopedCulture;

TEST(NoAllocation, CultureSearchesAfterTheFirstCallPerCulture) {
    const std::u16string text = u"Stra\u00DFe und Strasse, cafe\u0301 one two";
    const Slice s(text);
    int32_t sink = 0;
    const auto search = [&] {
        // The text holds e plus a combining accent where the needle is the single accented letter,
        // collation ignores the soft hyphen, and "zz" does not occur.
        sink += s.indexOf(u"und") + s.lastIndexOf(u"Stra") + s.indexOf(u"\u00E9", 2, -1);
        sink += s.lastIndexOf(u"\u00AD") + s.indexOf(u"zz");
        sink += Alphanumeric::compare(u"img12", u"IMG12", StringComparison::CurrentCulture);
    };
    for (const char* culture : {"de_DE", "sv_SE", "de_DE"}) {
        const ScopedCulture scoped(culture);
        search();  // opens this thread's collators for the culture
        EXPECT_EQ(allocationsOf(search), 0) << culture;
    }
    EXPECT_NE(sink, 0);
}

}  // namespace
}  // namespace brisk::text
