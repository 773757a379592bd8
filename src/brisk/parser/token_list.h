// TokenList: words or symbols to match at the scan cursor, sorted once in matching order and
// indexed by their first character, so that a match tries only the candidates that can stand
// there.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisk/text/unicode.h"

namespace brisk::parser {

// Owns copies of its tokens. Build one per list and keep it: sorting and indexing happen here,
// never while matching.
class TokenList {
public:
    // `ignoreCase` is the matching rule: ordinal, or ordinal on the invariant upper-case forms.
    TokenList(std::span<const std::u16string> tokens, bool ignoreCase);
    TokenList(std::initializer_list<std::u16string_view> tokens, bool ignoreCase);

    bool ignoreCase() const { return m_ignoreCase; }
    // In matching order: descending under the matching rule, so that every token comes before
    // each token that is a prefix of it and the longest token at the cursor is the one taken.
    const std::vector<std::u16string>& tokens() const { return m_tokens; }
    // Where a token's spelling lies in the list's one text of spellings, so that matching walks
    // one array and one text instead of a string object per token.
    struct Spelling {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    // The tokens that may match a text beginning with `first`, in matching order; the empty
    // token, which matches anywhere, is not among them.
    std::span<const Spelling> candidates(char16_t first) const {
        const Range range = m_byFirst[keyOf(first)];
        return std::span(m_spellings).subspan(range.begin, range.end - range.begin);
    }
    // A view of the list's own text: valid while the list lives where it is.
    std::u16string_view spelling(const Spelling& token) const {
        return {m_text.data() + token.offset, token.length};
    }
    bool hasEmpty() const { return m_hasEmpty; }

private:
    // Tokens are grouped by the key of their first character: the character under the matching
    // rule when that is ASCII, one shared group otherwise.
    static constexpr std::size_t kOtherKey = 128;
    std::size_t keyOf(char16_t ch) const {
        const char16_t key = m_ignoreCase ? brisk::text::toUpperInvariant(ch) : ch;
        return key < kOtherKey ? key : kOtherKey;
    }
    void index();

    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    std::vector<std::u16string> m_tokens;
    // The spellings in matching order, one after another, and where each lies.
    std::u16string m_text;
    std::vector<Spelling> m_spellings;
    bool m_ignoreCase;
    bool m_hasEmpty = false;
    std::array<Range, kOtherKey + 1> m_byFirst{};
};

}  // namespace brisk::parser
