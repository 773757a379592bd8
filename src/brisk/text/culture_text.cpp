#include "brisk/text/culture_text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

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
};

// The C/POSIX locale stands for the invariant culture, as elsewhere in the system; ICU's
// en_US_POSIX collation would otherwise order by code point and never ignore case.
icu::Locale currentCulture() {
    const icu::Locale locale = icu::Locale::getDefault();
    const std::string_view variant = locale.getVariant();
    if (variant == "POSIX" || std::string_view(locale.getLanguage()).empty()) {
        return icu::Locale::getRoot();
    }
    return locale;
}

Collators& collatorsFor(bool invariant) {
    thread_local Collators current;
    thread_local Collators root;
    Collators& entry = invariant ? root : current;
    const icu::Locale locale = invariant ? icu::Locale::getRoot() : currentCulture();
    if (!entry.caseSensitive || entry.localeName != locale.getName()) {
        entry.caseSensitive = makeCollator(locale, icu::Collator::TERTIARY);
        entry.ignoreCase = makeCollator(locale, icu::Collator::SECONDARY);
        entry.localeName = locale.getName();
    }
    return entry;
}

icu::UnicodeString alias(std::u16string_view text) {
    // A read-only alias: ICU reads the caller's code units without copying them.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

int cultureCompare(std::u16string_view left, std::u16string_view right, bool invariant,
                   bool ignoreCase) {
    Collators& collators = collatorsFor(invariant);
    icu::Collator& collator = ignoreCase ? *collators.ignoreCase : *collators.caseSensitive;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator.compare(left.data(), static_cast<int32_t>(left.size()), right.data(),
                         static_cast<int32_t>(right.size()), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("collation failed: ") + u_errorName(status));
    }
    return static_cast<int>(result);
}

int32_t cultureIndexOf(std::u16string_view text, std::u16string_view value, bool last) {
    if (text.empty() || value.empty()) {
        return -1;
    }
    auto* collator = dynamic_cast<icu::RuleBasedCollator*>(collatorsFor(false).caseSensitive.get());
    if (collator == nullptr) {
        throw std::runtime_error("the current culture has no rule-based collator");
    }
    const icu::UnicodeString pattern = alias(value);
    const icu::UnicodeString target = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(pattern, target, collator, nullptr, status);
    int32_t found = USEARCH_DONE;
    if (U_SUCCESS(status)) {
        found = last ? search.last(status) : search.first(status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("text search failed: ") + u_errorName(status));
    }
    return found == USEARCH_DONE ? -1 : found;
}

}  // namespace brisk::text::detail
