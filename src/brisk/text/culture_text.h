// Culture-aware text operations, backed by ICU collation under the process's default locale
// (the current culture) or the root locale (the invariant culture). After the first call on a
// thread under a culture they allocate nothing: each thread keeps its collators per culture.
#pragma once

#include <cstdint>
#include <string_view>

namespace brisk::text::detail {

// Collation order of two texts: negative, 0 or positive.
int cultureCompare(std::u16string_view left, std::u16string_view right, bool invariant,
                   bool ignoreCase);

// Whether the current culture's case-sensitive comparison finds value equal to the empty text:
// true for the empty text and for texts made only of ignorable characters.
bool cultureIgnores(std::u16string_view value);

// The start of the first (or last) stretch of text that the current culture's case-sensitive
// linguistic comparison finds equal to value: its offset in text, or -1. A stretch neither
// starts nor ends inside a surrogate pair or before a combining mark, and is at most twice as
// long as value plus eight code units. value must not be ignored (cultureIgnores).
int32_t cultureIndexOf(std::u16string_view text, std::u16string_view value, bool last);

}  // namespace brisk::text::detail
