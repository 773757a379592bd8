/*
 * Splits UTF-8 text into rows, comparing widths in code points but cutting at byte offsets.
 * wrapLines hands each newline-separated line to wrapWords, which fills a row word by word and
 * turns to prefixOf when a word is too wide for one row. Nothing is kept between calls.
 */
#include "hosts/word_wrap.h"

#include <algorithm>
#include <utility>

namespace hosts {
namespace {

bool startsCodePoint(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
}

// The byte length of the first `columns` code points of `text`.
std::size_t prefixOf(std::string_view text, int columns) {
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count is compared before it goes up, so the return lands on the first code point too
        // many, past all bytes of the last one kept: "aéb" with 2 columns gives 3.
        if (startsCodePoint(text[i]) && seen++ == columns) {
            return i;
        }
    }
    return text.size();
}

}  // namespace

int displayWidth(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), startsCodePoint));
}

std::vector<std::string> wrapWords(std::string_view text, int columns) {
    // With at least one column, each cut below takes something off the word, so the cutting loop
    // ends.
    columns = std::max(1, columns);
    std::vector<std::string> rows;
    std::string row;
    int rowWidth = 0;
    bool rowStarted = false;  // the row holds a word (a text's leading spaces are kept)
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t wordStart = std::min(text.find_first_not_of(' ', at), text.size());
        const int gap = static_cast<int>(wordStart - at);
        if (wordStart == text.size()) {
            break;  // trailing spaces
        }
        const std::size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
        std::string_view word = text.substr(wordStart, wordEnd - wordStart);
        at = wordEnd;
        int width = displayWidth(word);
        if (rowStarted && rowWidth + gap + width > columns) {
            rows.push_back(std::exchange(row, {}));
            rowWidth = 0;
        } else if (rowWidth + gap < columns) {
            row.append(static_cast<std::size_t>(gap), ' ');
            rowWidth += gap;
        }
        rowStarted = true;
        // At 4 columns "ab cdefgh" gives "ab", "cdef" and "gh": the long word starts on a new row,
        // and its rest stays open for the next word.
        while (rowWidth + width > columns) {
            const std::size_t cut = prefixOf(word, columns - rowWidth);
            rows.push_back(std::exchange(row, {}) + std::string(word.substr(0, cut)));
            rowWidth = 0;
            word.remove_prefix(cut);
            width = displayWidth(word);
        }
        row += word;
        rowWidth += width;
    }
    rows.push_back(std::move(row));
    return rows;
}

std::string wrapLines(std::string_view text, int columns) {
    std::string wrapped;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        for (const std::string& row : wrapWords(text.substr(begin, end - begin), columns)) {
            wrapped += row;
            wrapped += '\n';
        }
        if (end == text.size()) {
            break;
        }
        begin = end + 1;
    }
    // wrapWords returns at least one row even for an empty line, so there is a final newline to
    // remove.
    wrapped.pop_back();
    return wrapped;
}

}  // namespace hosts
