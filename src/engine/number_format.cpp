#include "engine/number_format.h"

#include <unicode/numberformatter.h>

#include <stdexcept>

#include "engine/culture_locale.h"

namespace engine {

namespace {

std::u16string formatTwoDecimals(const Decimal& value, const icu::Locale& locale) {
    // Rounded here, exactly, so ICU only places the separators; a value that rounds to zero
    // loses its sign, as decimal amounts do.
    const std::string fixed = value.toFixed(2);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted =
        icu::number::NumberFormatter::withLocale(locale)
            .precision(icu::number::Precision::fixedFraction(2))
            .grouping(UNUM_GROUPING_ON_ALIGNED)
            .formatDecimal(icu::StringPiece(fixed.data(), static_cast<int32_t>(fixed.size())),
                           status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("number formatting failed: ") + u_errorName(status));
    }
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

std::u16string formatN2(const Decimal& value) {
    return formatTwoDecimals(value, currentLocale());
}

std::u16string formatN2Invariant(const Decimal& value) {
    return formatTwoDecimals(value, icu::Locale::getRoot());
}

}  // namespace engine
