#include "engine/number_format.h"

#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>

#include "engine/culture_locale.h"

namespace engine {

namespace {

std::u16string fromIcu(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

using icu::number::LocalizedNumberFormatter;

// Building a formatter loads the locale's data and is costly; a formatter, once built, is
// immutable and safe to use from any thread. So one is kept per locale and format, for the life
// of the process (a few at most: the cultures a run shows times the formats it uses).
class FormatterCache {
public:
    const LocalizedNumberFormatter& get(const icu::Locale& locale, int decimals, bool grouped) {
        Key key{locale.getName(), decimals, grouped};
        const std::lock_guard lock(m_mutex);
        auto& formatter = m_formatters[std::move(key)];
        if (!formatter) {
            formatter = std::make_unique<LocalizedNumberFormatter>(
                icu::number::NumberFormatter::withLocale(locale)
                    .precision(icu::number::Precision::fixedFraction(decimals))
                    .grouping(grouped ? UNUM_GROUPING_ON_ALIGNED : UNUM_GROUPING_OFF));
        }
        return *formatter;  // never removed, so it outlives the lock
    }

private:
    using Key = std::tuple<std::string, int, bool>;
    std::mutex m_mutex;
    std::map<Key, std::unique_ptr<const LocalizedNumberFormatter>> m_formatters;
};

const LocalizedNumberFormatter& formatter(const icu::Locale& locale, int decimals, bool grouped) {
    // Never destroyed: a thread still formatting while the process exits finds it there.
    static FormatterCache& cache = *new FormatterCache;
    return cache.get(locale, decimals, grouped);
}

std::u16string formatWithLocale(const Decimal& value, int decimals, bool grouped,
                                const icu::Locale& locale) {
    if (decimals < 0 || decimals > 99) {
        throw std::invalid_argument("decimals must be from 0 to 99");
    }
    // Rounded here, exactly, so ICU only places the separators; a value that rounds to zero
    // loses its sign, as decimal amounts do. Grouping is on for every value of 1000 or more,
    // whatever minimum the locale sets for it.
    const std::string fixed = value.toFixed(decimals);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted =
        formatter(locale, decimals, grouped)
            .formatDecimal(icu::StringPiece(fixed.data(), static_cast<int32_t>(fixed.size())),
                           status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("number formatting failed: ") + u_errorName(status));
    }
    return fromIcu(text);
}

}  // namespace

std::u16string formatN2(const Decimal& value) {
    return formatWithLocale(value, 2, true, currentLocale());
}

std::u16string formatN2Invariant(const Decimal& value) {
    return formatWithLocale(value, 2, true, icu::Locale::getRoot());
}

std::u16string formatFixed(const Decimal& value, int decimals, bool grouped) {
    return formatWithLocale(value, decimals, grouped, currentLocale());
}

std::u16string currentDecimalSeparator() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(currentLocale(), status);
    if (U_FAILURE(status)) {
        return u".";
    }
    return fromIcu(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

}  // namespace engine
