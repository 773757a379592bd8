// Sets ICU's default locale (the current culture) for the length of one test.
#pragma once

#include <unicode/locid.h>

namespace brisk::text::testing {

class ScopedCulture {
public:
    explicit ScopedCulture(const char* name) : m_saved(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedCulture() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_saved, status);
    }
    ScopedCulture(const ScopedCulture&) = delete;
    ScopedCulture& operator=(const ScopedCulture&) = delete;

private:
    icu::Locale m_saved;
};

}  // namespace brisk::text::testing
