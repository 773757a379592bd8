// The current culture as an ICU locale, for the engine's own formatting code. Kept out of
// culture.h so that users of the culture do not include ICU.
#pragma once

#include <unicode/locid.h>

namespace engine {

// The locale of the current culture; ICU's root locale stands for the invariant culture.
icu::Locale currentLocale();

}  // namespace engine
