// Culture-aware text operations, backed by ICU collation under the process's default locale
// (the current culture) or the root locale (the invariant culture).
#pragma once

#include <cstdint>
#include <string_view>

namespace brisk::text::detail {

// Collation order of two texts: negative, 0 or positive.
int cultureCompare(std::u16string_view left, std::u16string_view right, bool invariant,
                   bool ignoreCase);

// The first (or last) stretch of text that matches value under the current culture's
// case-sensitive linguistic comparison: its offset in text, or -1. value must not be empty.
int32_t cultureIndexOf(std::u16string_view text, std::u16string_view value, bool last);

}  // namespace brisk::text::detail
