// Culture-aware number formatting.
#pragma once

#include <string>

#include "engine/decimal.h"

namespace engine {

// The "N2" format: group separators, exactly two decimals, a midpoint rounded away from zero,
// under the current culture ("1,023.00" in English and invariant, "1.023,00" in German).
std::u16string formatN2(const Decimal& value);
// The same under the invariant culture.
std::u16string formatN2Invariant(const Decimal& value);

// "N<decimals>" (grouped) or "F<decimals>" (not grouped) under the current culture, rounded as
// above; decimals from 0 to 99.
std::u16string formatFixed(const Decimal& value, int decimals, bool grouped);
// The current culture's decimal separator ("." in English, "," in German).
std::u16string currentDecimalSeparator();

}  // namespace engine
