/*
 * Estimates a text's height by counting monospace lines: the wrap width becomes a whole number of
 * columns, the paragraphs between newlines are wrapped separately, and the summed lines are scaled
 * by line height and font size.
 */
#include "engine/text_measure.h"

#include <algorithm>
#include <cmath>

namespace engine {

MonospaceTextMeasure::MonospaceTextMeasure(float advance, float lineHeight)
    : m_advance(advance), m_lineHeight(lineHeight) {}

float MonospaceTextMeasure::height(std::u16string_view visibleText, float fontSize,
                                   float wrapWidth) const {
    const float advance = m_advance * fontSize;
    // A width that holds no character (or is not a number) still shows one per line.
    const float fits = advance > 0.0f ? std::floor(wrapWidth / advance) : 1.0f;
    // With advance 0.5 and font size 16, a width of 100 gives floor(100 / 8) = 12 columns. The cap
    // keeps a huge or infinite quotient within int for the cast.
    const int columns = fits >= 1.0f ? static_cast<int>(std::min(fits, 1.0e6f)) : 1;
    return static_cast<float>(lineCount(visibleText, columns)) * m_lineHeight * fontSize;
}

namespace {

int paragraphLines(std::u16string_view paragraph, int columns) {
    int lines = 1;
    int used = 0;  // code units on the current line
    std::size_t start = 0;
    // The <= lets an empty paragraph make one pass with a zero-length word; it still counts as one
    // line.
    while (start <= paragraph.size()) {
        auto end = paragraph.find(u' ', start);
        if (end == std::u16string_view::npos) {
            end = paragraph.size();
        }
        int word = static_cast<int>(end - start);
        // The 1 is the space before the word. In 5 columns "ab cd" fills the line (2 + 1 + 2), and
        // a following "ef" wraps.
        if (used > 0 && used + 1 + word <= columns) {
            used += 1 + word;
        } else {
            if (used > 0) {
                ++lines;
            }
            // A word longer than a line is cut into full lines.
            while (word > columns) {
                // A word of 12 in 5 columns shrinks to 7, then 2: two extra lines, with 2 units
                // used on the last.
                ++lines;
                word -= columns;
            }
            used = word;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

int MonospaceTextMeasure::lineCount(std::u16string_view visibleText, int columns) {
    if (visibleText.empty()) {
        return 0;
    }
    columns = std::max(columns, 1);
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const auto end = visibleText.find(u'\n', start);
        const auto paragraph = visibleText.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        lines += paragraphLines(paragraph, columns);
        // A trailing newline leaves an empty last paragraph, so "a\n" takes two lines.
        if (end == std::u16string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

}  // namespace engine
