// Slice against std::u16string_view doing the same work, culture-aware search against ICU's
// StringSearch, and natural-order / version comparison against glibc's strverscmp on UTF-8
// copies of the same pairs.
#include <benchmark/benchmark.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brisk/text/alphanumeric.h"
#include "brisk/text/slice.h"
#include "brisk/text/utf.h"
#include "brisk/text/version.h"

namespace {

using brisk::text::Alphanumeric;
using brisk::text::Slice;
using brisk::text::Version;

constexpr size_t kTexts = 4096;

// Makes the reported rate count single operations rather than passes over the data; a benchmark
// that does two operations per text passes twice the number of texts.
void setItems(benchmark::State& state, size_t perIteration) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(perIteration));
}

// Pairs of texts of 16 to 80 code units that agree for most of their length (so comparisons
// read deep) and differ in case at random places.
struct TextPairs {
    std::vector<std::u16string> left;
    std::vector<std::u16string> right;
    // Equal to left in separate buffers, so that equal texts are really read to the end.
    std::vector<std::u16string> same;
};

// Built on the first call, which each benchmark makes before its timed loop, so the building is
// not measured. The fixed seed gives every benchmark in the process, and repeated runs of the same
// build, the same texts.
const TextPairs& textPairs() {
    static const TextPairs pairs = [] {
        TextPairs built;
        std::mt19937 random(42);
        std::uniform_int_distribution<int> length(16, 80);
        std::uniform_int_distribution<int> letter(0, 25);
        std::uniform_int_distribution<int> coin(0, 9);
        for (size_t k = 0; k < kTexts; ++k) {
            std::u16string a;
            const int n = length(random);
            for (int i = 0; i < n; ++i) {
                a.push_back(static_cast<char16_t>(u'a' + letter(random)));
            }
            std::u16string b = a;
            for (char16_t& c : b) {
                // Changes about one letter in ten to upper case. Subtracting 0x20 is right only
                // because the texts hold nothing but a to z here: q (0x71) becomes Q (0x51).
                if (coin(random) == 0) {
                    c = static_cast<char16_t>(c - 0x20);
                }
            }
            // About half the pairs get a last unit that differs even when case is ignored, so
            // those comparisons are decided at the very end; the others are equal apart from case.
            // This follows the case change, which would otherwise shift the tilde too.
            if (coin(random) < 5) {
                b.back() = u'~';
            }
            // Copied before the next line moves the text away.
            built.same.push_back(a);
            built.left.push_back(std::move(a));
            built.right.push_back(std::move(b));
        }
        return built;
    }();
    return pairs;
}

void SliceHash(benchmark::State& state) {
    const auto& texts = textPairs().left;
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& t : texts) {
            // Folding the results into one value that goes to DoNotOptimize keeps the compiler
            // from dropping the calls.
            sum ^= Slice(t).GetHashCode();
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, texts.size());
}
BENCHMARK(SliceHash);

// Keeps two running hashes, one over the units at even places and one over those at odd places,
// and joins them at the end. For the single unit a (97), h1 becomes 5381 * 33 ^ 97 = 177604 and h2
// stays 5381. The arithmetic is unsigned, so overflow wraps as defined.
void ViewHashSameFunction(benchmark::State& state) {
    const auto& texts = textPairs().left;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const auto& t : texts) {
            const std::u16string_view v(t);
            uint32_t h1 = 5381;
            uint32_t h2 = 5381;
            for (size_t k = 0; k < v.size(); ++k) {
                if (k % 2 == 0) {
                    h1 = (h1 * 33U) ^ v[k];
                } else {
                    h2 = (h2 * 33U) ^ v[k];
                }
            }
            sum ^= h1 + h2 * 1566083941U;
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, texts.size());
}
BENCHMARK(ViewHashSameFunction);

// The library's own hash is a different function from the loop above, so its time can be compared
// but not its values.
void ViewStdHash(benchmark::State& state) {
    const auto& texts = textPairs().left;
    for (auto _ : state) {
        size_t sum = 0;
        for (const auto& t : texts) {
            sum ^= std::hash<std::u16string_view>()(t);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, texts.size());
}
BENCHMARK(ViewStdHash);

void SliceCompareOrdinal(benchmark::State& state) {
    const auto& pairs = textPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kTexts; ++k) {
            // The neighbour is an unrelated random text, so about 25 times in 26 the first unit
            // already decides; the next line adds the opposite case, equal texts read to the end.
            // The modulo pairs the last text with the first.
            sum += Slice::compare(pairs.left[k], pairs.left[(k + 1) % kTexts], false) < 0;
            sum += Slice::compare(pairs.left[k], pairs.same[k], false);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kTexts * 2);
}
BENCHMARK(SliceCompareOrdinal);

void ViewCompareOrdinal(benchmark::State& state) {
    const auto& pairs = textPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kTexts; ++k) {
            const std::u16string_view a(pairs.left[k]);
            // Only the sign of a comparison is specified, so the test against 0 turns it into a
            // plain count.
            sum += a.compare(pairs.left[(k + 1) % kTexts]) < 0;
            sum += a.compare(pairs.same[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kTexts * 2);
}
BENCHMARK(ViewCompareOrdinal);

void SliceCompareIgnoreCase(benchmark::State& state) {
    const auto& pairs = textPairs();
    // One call before the timed loop, its result discarded, keeps any work that only a first
    // ignore-case comparison does out of the measurement.
    static_cast<void>(Slice::compare(pairs.left[0], pairs.right[0], true));
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kTexts; ++k) {
            sum += Slice::compare(pairs.left[k], pairs.right[k], true);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kTexts);
}
BENCHMARK(SliceCompareIgnoreCase);

// The same comparison written directly on string views with ICU's simple upper-case mapping.
int viewCompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Equal units skip the two case lookups. For ab against AC, the a and A differ but map to
        // the same letter, then b against C gives 66 - 67 = -1.
        if (a[k] != b[k]) {
            const int d = u_toupper(a[k]) - u_toupper(b[k]);
            if (d != 0) {
                return d;
            }
        }
    }
    // When one text is the start of the other, the shorter sorts first: lengths 16 and 20 give -4.
    // The lengths here are small enough for int.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

void ViewCompareIgnoreCase(benchmark::State& state) {
    const auto& pairs = textPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kTexts; ++k) {
            sum += viewCompareIgnoreCase(pairs.left[k], pairs.right[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kTexts);
}
BENCHMARK(ViewCompareIgnoreCase);

void SliceIndexOfChar(benchmark::State& state) {
    const auto& texts = textPairs().left;
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& t : texts) {
            const Slice s(t);
            // The texts hold only a to z, so the search for # always reads the whole text, while
            // the one for q may stop early.
            sum += s.indexOf(u'q') + s.indexOf(u'#');
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, texts.size() * 2);
}
BENCHMARK(SliceIndexOfChar);

void ViewFindChar(benchmark::State& state) {
    const auto& texts = textPairs().left;
    for (auto _ : state) {
        size_t sum = 0;
        for (const auto& t : texts) {
            const std::u16string_view v(t);
            // A missing character gives npos, the largest size_t; adding it wraps round, which is
            // defined for unsigned values and harmless in a sum that is only kept alive.
            sum += v.find(u'q') + v.find(u'#');
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, texts.size() * 2);
}
BENCHMARK(ViewFindChar);

// Culture-aware text search: Slice's (collators kept per thread, nothing allocated per call)
// against ICU's StringSearch built per call and reused with a new text and pattern each call.
// Each text is searched for three code units taken from two thirds of the way into it.
struct SearchCase {
    // Both views point into the texts of textPairs(), which live until the process ends.
    std::u16string_view text;
    std::u16string_view value;
};

const std::vector<SearchCase>& searchCases() {
    static const std::vector<SearchCase> cases = [] {
        std::vector<SearchCase> built;
        const auto& texts = textPairs().left;
        for (size_t k = 0; k < 512; ++k) {
            const std::u16string_view text(texts[k]);
            // The shortest text, 16 units, gives 16 * 2 / 3 = 10 and so units 10 to 12; the
            // longest, 80 units, gives 53 to 55. A full three units are therefore always there,
            // and each search has a match at that place or before it.
            built.push_back({text, text.substr(text.size() * 2 / 3, 3)});
        }
        return built;
    }();
    return cases;
}

// Makes a read-only alias: ICU reads the caller's buffer instead of copying it, so the buffer must
// outlive the string. The false says that no NUL follows the text, which holds for a pattern cut
// from the middle of one.
icu::UnicodeString aliasOf(std::u16string_view text) {
    return {false, text.data(), static_cast<int32_t>(text.size())};
}

void SliceIndexOfText(benchmark::State& state) {
    const auto& cases = searchCases();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& c : cases) {
            sum += Slice(c.text).indexOf(c.value);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, cases.size());
}
BENCHMARK(SliceIndexOfText);

void IcuStringSearchPerCall(benchmark::State& state) {
    const auto& cases = searchCases();
    UErrorCode status = U_ZERO_ERROR;
    // The collator is made outside the timed loop, so this benchmark pays for building a search on
    // each call but not for loading collation data.
    const std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    // StringSearch wants the rule-based type, while createInstance returns the base class. The
    // pointer only borrows; the unique_ptr above keeps ownership and outlives each search.
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& c : cases) {
            // The pattern comes first and the text second. The null break iterator leaves matches
            // unrestricted by word or character boundaries.
            icu::StringSearch search(aliasOf(c.value), aliasOf(c.text), rules, nullptr, status);
            sum += search.first(status);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, cases.size());
}
BENCHMARK(IcuStringSearchPerCall);

void IcuStringSearchReused(benchmark::State& state) {
    const auto& cases = searchCases();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    // The first case only serves to build the object; each timed call replaces both the text and
    // the pattern before it searches.
    icu::StringSearch search(aliasOf(cases[0].value), aliasOf(cases[0].text), rules, nullptr,
                             status);
    for (auto _ : state) {
        int32_t sum = 0;
        for (const auto& c : cases) {
            search.setText(aliasOf(c.text), status);
            search.setPattern(aliasOf(c.value), status);
            sum += search.first(status);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, cases.size());
}
BENCHMARK(IcuStringSearchReused);

// A million version-like pairs: "major.minor.patch" with optional zero padding and suffixes.
constexpr size_t kVersionPairs = 1000000;

// Index k means the same pair in all eight vectors. The packed views and pointers refer to this
// object's own buffers, so a copy of the struct would still point into the one it was copied from.
struct VersionPairs {
    std::vector<std::u16string> left;
    std::vector<std::u16string> right;
    std::vector<std::string> left8;
    std::vector<std::string> right8;
    // The same texts packed one after another (UTF-8 ones NUL-terminated), so that both sides
    // read memory the same way whatever the strings' own storage does.
    std::u16string packed;
    std::string packed8;
    std::vector<std::u16string_view> packedLeft;
    std::vector<std::u16string_view> packedRight;
    std::vector<const char*> packedLeft8;
    std::vector<const char*> packedRight8;
};

std::u16string randomVersion(std::mt19937& random) {
    std::uniform_int_distribution<int> small(0, 20);
    std::uniform_int_distribution<int> large(0, 2000);
    std::uniform_int_distribution<int> coin(0, 9);
    // Gives texts such as 3.17.1450. The small ranges of the first two numbers make pairs that
    // share a leading part common enough for comparisons to go past it.
    std::string v = std::to_string(small(random)) + "." + std::to_string(small(random)) + "." +
                    std::to_string(large(random));
    if (coin(random) == 0) {
        // About one version in ten gets a suffix, split evenly between -beta and -rc with a number
        // from 0 to 20.
        v += coin(random) < 5 ? "-beta" : "-rc" + std::to_string(small(random));
    }
    return brisk::text::fromUtf8(v);
}

// Works in two passes because appending can move the buffers: the first records offsets only, and
// pointers are taken once both buffers have their final size. With 1.2.3 and 1.10.4 as the first
// pair, the UTF-16 texts start at 0 and 5, the UTF-8 ones at 0 and 6 because of the NUL between
// them.
void pack(VersionPairs& pairs) {
    std::vector<size_t> at16;
    std::vector<size_t> at8;
    for (size_t k = 0; k < kVersionPairs; ++k) {
        // Left goes before right, so the texts of pair k have their offsets at 2k and 2k + 1,
        // which the second pass relies on; pair 3 uses entries 6 and 7.
        for (const auto* text : {&pairs.left[k], &pairs.right[k]}) {
            at16.push_back(pairs.packed.size());
            pairs.packed += *text;
        }
        for (const auto* text : {&pairs.left8[k], &pairs.right8[k]}) {
            at8.push_back(pairs.packed8.size());
            pairs.packed8 += *text;
            // strverscmp finds the end of a text by its NUL; the UTF-16 side needs none, since its
            // views carry their length.
            pairs.packed8 += '\0';
        }
    }
    for (size_t k = 0; k < kVersionPairs; ++k) {
        pairs.packedLeft.emplace_back(pairs.packed.data() + at16[2 * k], pairs.left[k].size());
        pairs.packedRight.emplace_back(pairs.packed.data() + at16[2 * k + 1],
                                       pairs.right[k].size());
        pairs.packedLeft8.push_back(pairs.packed8.data() + at8[2 * k]);
        pairs.packedRight8.push_back(pairs.packed8.data() + at8[2 * k + 1]);
    }
}

const VersionPairs& versionPairs() {
    static const VersionPairs pairs = [] {
        VersionPairs built;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> coin(0, 3);
        for (size_t k = 0; k < kVersionPairs; ++k) {
            std::u16string a = randomVersion(random);
            // A quarter of the pairs are equal, so the comparison runs to the end.
            std::u16string b = coin(random) == 0 ? a : randomVersion(random);
            // The UTF-8 copies must be made before the strings are moved into the vectors below.
            built.left8.push_back(brisk::text::toUtf8(a));
            built.right8.push_back(brisk::text::toUtf8(b));
            built.left.push_back(std::move(a));
            built.right.push_back(std::move(b));
        }
        // Packing reads all kVersionPairs entries of the four vectors, so it has to follow the
        // loop that fills them.
        pack(built);
        return built;
    }();
    return pairs;
}

void AlphanumericCompare(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            sum += Alphanumeric::compare(pairs.left[k], pairs.right[k]) < 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
// One iteration covers a million pairs, so the time in milliseconds also reads as nanoseconds per
// pair: 25 ms is 25 ns each.
BENCHMARK(AlphanumericCompare)->Unit(benchmark::kMillisecond);

void VersionCompare(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            sum += Version::compare(pairs.left[k], pairs.right[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
BENCHMARK(VersionCompare)->Unit(benchmark::kMillisecond);

void GlibcStrverscmp(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            // strverscmp promises only the sign of its result, so the sum counts the pairs where
            // left sorts first.
            sum += strverscmp(pairs.left8[k].c_str(), pairs.right8[k].c_str()) < 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
BENCHMARK(GlibcStrverscmp)->Unit(benchmark::kMillisecond);

// Runs the same pairs in the same order as VersionCompare, but from the packed buffer, so a
// difference between the two comes from how the texts are stored and passed.
void VersionComparePacked(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            sum += Version::compare(pairs.packedLeft[k], pairs.packedRight[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
BENCHMARK(VersionComparePacked)->Unit(benchmark::kMillisecond);

void AlphanumericComparePacked(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            sum += Alphanumeric::compare(pairs.packedLeft[k], pairs.packedRight[k]) < 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
BENCHMARK(AlphanumericComparePacked)->Unit(benchmark::kMillisecond);

void GlibcStrverscmpPacked(benchmark::State& state) {
    const auto& pairs = versionPairs();
    for (auto _ : state) {
        int sum = 0;
        for (size_t k = 0; k < kVersionPairs; ++k) {
            // These pointers go straight into the packed UTF-8 buffer, so the texts are read in
            // the order in which they lie in memory, as in the two packed benchmarks above.
            sum += strverscmp(pairs.packedLeft8[k], pairs.packedRight8[k]) < 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    setItems(state, kVersionPairs);
}
BENCHMARK(GlibcStrverscmpPacked)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialization; --benchmark_filter picks some of them by name.
BENCHMARK_MAIN();
