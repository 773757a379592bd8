// The rich-text tags that labels understand, and the text they leave on screen.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Removes the tags b, i, s, u, uppercase, smallcaps, size=... and noparse (opening and closing);
// between <noparse> and </noparse> everything is shown as written. Anything else that looks like
// a tag is text.
std::u16string visibleRichText(std::u16string_view richText);

}  // namespace engine
