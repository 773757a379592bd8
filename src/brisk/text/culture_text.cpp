#include "brisk/text/culture_text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brisk::text::detail {

namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale,
                                            icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        throw std::runtime_error(std::string("cannot open a collator: ") + u_errorName(status));
    }
    collator->setStrength(strength);
    return collator;
}

// Collators are not thread-safe to share while in use, so each thread keeps its own, rebuilt
// when the default locale changes.
struct Collators {
    std::string localeName;
    std::unique_ptr<icu::Collator> caseSensitive;
    std::unique_ptr<icu::Collator> ignoreCase;
    // Letters alone, for a quick look at where a match may start.
    std::unique_ptr<icu::Collator> primary;

    void open(const icu::Locale& locale, const char* name) {
        caseSensitive = makeCollator(locale, icu::Collator::TERTIARY);
        ignoreCase = makeCollator(locale, icu::Collator::SECONDARY);
        primary = makeCollator(locale, icu::Collator::PRIMARY);
        localeName = name;
    }
};

// The C/POSIX locale stands for the invariant culture, as elsewhere in the system; ICU's
// en_US_POSIX collation would otherwise order by code point and never ignore case.
const icu::Locale& cultureOf(const icu::Locale& locale) {
    const std::string_view variant = locale.getVariant();
    if (variant == "POSIX" || std::string_view(locale.getLanguage()).empty()) {
        return icu::Locale::getRoot();
    }
    return locale;
}

// Looked up by the default locale's name alone, so that a call under a known culture copies
// nothing.
Collators& collatorsFor(bool invariant) {
    thread_local Collators current;
    thread_local Collators root;
    if (invariant) {
        if (!root.caseSensitive) {
            root.open(icu::Locale::getRoot(), "");
        }
        return root;
    }
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!current.caseSensitive || current.localeName != locale.getName()) {
        current.open(cultureOf(locale), locale.getName());
    }
    return current;
}

int compareWith(const icu::Collator& collator, std::u16string_view left,
                std::u16string_view right) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator.compare(left.data(), static_cast<int32_t>(left.size()), right.data(),
                         static_cast<int32_t>(right.size()), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("collation failed: ") + u_errorName(status));
    }
    return static_cast<int>(result);
}

bool isHangulVowelOrFinal(UChar32 c) noexcept {
    return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// Whether a stretch may start or end at k: not inside a surrogate pair, nor between a
// character and the combining marks (or the Hangul vowels and finals) that follow it.
bool isBoundary(std::u16string_view text, size_t k) noexcept {
    if (k == 0 || k >= text.size()) {
        return true;
    }
    if (U16_IS_TRAIL(text[k]) && U16_IS_LEAD(text[k - 1])) {
        return false;
    }
    UChar32 c = text[k];
    if (U16_IS_LEAD(text[k]) && k + 1 < text.size() && U16_IS_TRAIL(text[k + 1])) {
        c = U16_GET_SUPPLEMENTARY(text[k], text[k + 1]);
    }
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK &&
           type != U_COMBINING_SPACING_MARK && !isHangulVowelOrFinal(c);
}

// The character at k with what belongs to it: the code units up to the next boundary.
std::u16string_view clusterAt(std::u16string_view text, size_t k) noexcept {
    size_t end = k + 1;
    while (end < text.size() && !isBoundary(text, end)) {
        ++end;
    }
    return text.substr(k, end - k);
}

// What the culture compares a search for value with: value, and its first character that is
// not ignored. A stretch equal to value starts with a character of the same letter, so the
// primary strength alone rules most starts out.
struct Needle {
    std::u16string_view value;
    std::u16string_view first;
};

Needle needleOf(const Collators& collators, std::u16string_view value) {
    size_t k = 0;
    while (k + 1 < value.size() &&
           compareWith(*collators.caseSensitive, clusterAt(value, k), u"") == 0) {
        k += clusterAt(value, k).size();
    }
    return {value, clusterAt(value, k)};
}

// A stretch equal to value may be longer than value (decomposed letters, ignorable characters
// inside it) or shorter (expansions such as a sharp s); this bounds how much longer.
constexpr size_t kMatchSlack = 8;

// Whether some stretch that starts at start equals the needle's value.
bool matchesAt(const Collators& collators, std::u16string_view text, size_t start,
               const Needle& needle) {
    if (!isBoundary(text, start)) {
        return false;
    }
    const std::u16string_view first = clusterAt(text, start);
    if (first != needle.first && compareWith(*collators.primary, first, needle.first) != 0) {
        return false;
    }
    const size_t longest = std::min(text.size() - start, 2 * needle.value.size() + kMatchSlack);
    for (size_t length = first.size(); length <= longest; ++length) {
        if (isBoundary(text, start + length) &&
            compareWith(*collators.caseSensitive, text.substr(start, length), needle.value) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int cultureCompare(std::u16string_view left, std::u16string_view right, bool invariant,
                   bool ignoreCase) {
    Collators& collators = collatorsFor(invariant);
    return compareWith(ignoreCase ? *collators.ignoreCase : *collators.caseSensitive, left, right);
}

bool cultureIgnores(std::u16string_view value) {
    return value.empty() || compareWith(*collatorsFor(false).caseSensitive, value, u"") == 0;
}

int32_t cultureIndexOf(std::u16string_view text, std::u16string_view value, bool last) {
    const Collators& collators = collatorsFor(false);
    const Needle needle = needleOf(collators, value);
    for (size_t k = 0; k < text.size(); ++k) {
        const size_t start = last ? text.size() - 1 - k : k;
        if (matchesAt(collators, text, start, needle)) {
            return static_cast<int32_t>(start);
        }
    }
    return -1;
}

}  // namespace brisk::text::detail
