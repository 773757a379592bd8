// The current culture: the locale that culture-sensitive formatting uses. It follows the
// process's default locale (ICU's, from the environment) unless a test or host sets one. A C or
// POSIX environment counts as the invariant culture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A BCP 47 tag such as "de-DE" or "en-US"; "" is the invariant culture. Throws
// std::invalid_argument for a malformed tag.
void setCurrentCulture(std::string_view tag);
// Back to the process's default locale.
void resetCurrentCulture();
// The tag in use ("" for the invariant culture).
std::string currentCultureName();

// Sets a culture for the length of a scope (tests).
class ScopedCulture {
public:
    explicit ScopedCulture(std::string_view tag);
    ~ScopedCulture();
    ScopedCulture(const ScopedCulture&) = delete;
    ScopedCulture& operator=(const ScopedCulture&) = delete;

private:
    std::optional<std::string> m_saved;
};

}  // namespace engine
