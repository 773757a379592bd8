// Rows of a terminal's width broken at words.
#include "hosts/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hosts {
namespace {

using Rows = std::vector<std::string>;

// A row may be filled to its last column: "permission" is exactly 10 wide. Columns count
// characters and not bytes, so five block signs of three bytes each break as three and two.
// Leading spaces stay, trailing ones go, and an empty text still gives one empty row.
TEST(WordWrap, BreaksAtSpacesAndCutsOnlyWordsWiderThanARow) {
    const struct {
        const char* text;
        int columns;
        Rows rows;
    } cases[] = {
        {"Free storage space required: 255.88KB", 20, {"Free storage space", "required: 255.88KB"}},
        {"ask permission to install", 10, {"ask", "permission", "to install"}},
        {"Press q to exit.", 40, {"Press q to exit."}},
        {" * Lanternfall Part 2", 14, {" * Lanternfall", "Part 2"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a \u2588\u2588\u2588\u2588\u2588", 3, {"a", "\u2588\u2588\u2588", "\u2588\u2588"}},
        {"", 10, {""}},
        {"ends with spaces   ", 16, {"ends with spaces"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapWords(c.text, c.columns), c.rows) << c.text << " at " << c.columns;
    }
}

TEST(WordWrap, EachLineWrapsByItself) {
    // "* bundle 'core'" is exactly 15 wide. "Errors:" is not joined with it, and the final newline
    // stays.
    EXPECT_EQ(wrapLines("Errors:\n* bundle 'core' failed\n", 15),
              "Errors:\n* bundle 'core'\nfailed\n");
}

}  // namespace
}  // namespace hosts
