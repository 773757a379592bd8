/*
 * Keeps one culture for the whole process, as an optional tag behind a mutex. Without a tag,
 * currentLocale follows ICU's default locale; with one, it builds the locale from the tag at each
 * call. ScopedCulture saves the tag and puts it back, so nested scopes must end in reverse order.
 */
#include "engine/culture.h"

#include <unicode/locid.h>

#include <mutex>
#include <stdexcept>

#include "engine/culture_locale.h"

namespace engine {

namespace {

std::mutex& cultureMutex() {
    static std::mutex mutex;
    return mutex;
}

// The culture set by setCurrentCulture; none = follow the process's default locale.
std::optional<std::string>& overrideTag() {
    // Does not lock by itself: callers hold cultureMutex while they use the reference.
    static std::optional<std::string> tag;
    return tag;
}

bool isInvariant(const icu::Locale& locale) {
    const std::string_view language = locale.getLanguage();
    const std::string_view name = locale.getName();
    // ICU reports a C or POSIX environment as en_US_POSIX, whose numbers have no grouping.
    return language.empty() || name == "en_US_POSIX" || language == "c" || language == "posix";
}

icu::Locale fromTag(const std::string& tag) {
    if (tag.empty()) {
        return icu::Locale::getRoot();
    }
    std::string normal = tag;
    // Underscores are accepted as separators, so "de_DE" is read as "de-DE".
    for (auto& c : normal) {
        c = c == '_' ? '-' : c;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(normal, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        throw std::invalid_argument("not a culture name: " + tag);
    }
    return locale;
}

}  // namespace

icu::Locale currentLocale() {
    std::lock_guard lock(cultureMutex());
    if (overrideTag()) {
        return fromTag(*overrideTag());
    }
    const icu::Locale& locale = icu::Locale::getDefault();
    return isInvariant(locale) ? icu::Locale::getRoot() : locale;
}

void setCurrentCulture(std::string_view tag) {
    std::string text(tag);
    // Checked before anything is stored, so a malformed tag throws and leaves the culture as it
    // was.
    const icu::Locale locale = fromTag(text);
    std::lock_guard lock(cultureMutex());
    // An empty tag is still an override, unlike no tag, which would follow the process's default
    // locale.
    overrideTag() = isInvariant(locale) ? std::string() : text;
}

void resetCurrentCulture() {
    std::lock_guard lock(cultureMutex());
    overrideTag().reset();
}

std::string currentCultureName() {
    const icu::Locale locale = currentLocale();
    if (isInvariant(locale)) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    return U_FAILURE(status) ? std::string(locale.getName()) : tag;
}

ScopedCulture::ScopedCulture(std::string_view tag) {
    {
        // The lock ends with this block because setCurrentCulture takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(cultureMutex());
        m_saved = overrideTag();
    }
    setCurrentCulture(tag);
}

ScopedCulture::~ScopedCulture() {
    std::lock_guard lock(cultureMutex());
    overrideTag() = m_saved;
}

}  // namespace engine
