// Text broken into rows of a terminal's width at word boundaries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hosts {

// Columns a UTF-8 text takes: one per code point (the texts shown have no wide characters).
int displayWidth(std::string_view text);

// The rows of one line of UTF-8 text at most `columns` wide, broken at spaces; the spaces at a
// break are dropped. Only a word wider than a whole row is cut, on a code point's boundary. An
// empty text is one empty row.
std::vector<std::string> wrapWords(std::string_view text, int columns);

// Each line of a text (lines end at "\n") wrapped by itself, the rows joined by "\n".
std::string wrapLines(std::string_view text, int columns);

}  // namespace hosts
