// Sorting a token list once by its matching rule and indexing it by first character.
#include "brisk/parser/token_list.h"

#include "brisk/parser/token_stream.h"
#include "brisk/text/unicode.h"

namespace brisk::parser {

TokenList::TokenList(std::span<const std::u16string> tokens, bool ignoreCase)
    : m_tokens(TokenStream::sorted(tokens, ignoreCase)), m_ignoreCase(ignoreCase) {
    index();
}

TokenList::TokenList(std::initializer_list<std::u16string_view> tokens, bool ignoreCase)
    : TokenList(std::vector<std::u16string>(tokens.begin(), tokens.end()), ignoreCase) {}

std::size_t TokenList::keyOf(char16_t ch) const {
    const char16_t key = m_ignoreCase ? brisk::text::toUpperInvariant(ch) : ch;
    return key < kOtherKey ? key : kOtherKey;
}

void TokenList::index() {
    // Sorted by the matching rule, the tokens of one key stand together; the empty token, the
    // smallest, stands last.
    for (std::uint32_t i = 0; i < m_tokens.size(); ++i) {
        if (m_tokens[i].empty()) {
            m_hasEmpty = true;
            continue;
        }
        Range& range = m_byFirst[keyOf(m_tokens[i].front())];
        if (range.begin == range.end) {
            range.begin = i;
        }
        range.end = i + 1;
    }
}

std::span<const std::u16string> TokenList::candidates(char16_t first) const {
    const Range range = m_byFirst[keyOf(first)];
    return std::span(m_tokens).subspan(range.begin, range.end - range.begin);
}

}  // namespace brisk::parser
