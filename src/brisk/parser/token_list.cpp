// Sorting a token list once by its matching rule and indexing it by first character.
#include "brisk/parser/token_list.h"

#include "brisk/parser/token_stream.h"

namespace brisk::parser {

TokenList::TokenList(std::span<const std::u16string> tokens, bool ignoreCase)
    : m_tokens(TokenStream::sorted(tokens, ignoreCase)), m_ignoreCase(ignoreCase) {
    index();
}

TokenList::TokenList(std::initializer_list<std::u16string_view> tokens, bool ignoreCase)
    : TokenList(std::vector<std::u16string>(tokens.begin(), tokens.end()), ignoreCase) {}

void TokenList::index() {
    // Sorted by the matching rule, the tokens of one key stand together; the empty token, the
    // smallest, stands last.
    for (const std::u16string& token : m_tokens) {
        if (token.empty()) {
            m_hasEmpty = true;
            continue;
        }
        const auto at = static_cast<std::uint32_t>(m_spellings.size());
        Range& range = m_byFirst[keyOf(token.front())];
        if (range.begin == range.end) {
            range.begin = at;
        }
        range.end = at + 1;
        m_spellings.push_back(
            {static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(token.size())});
        m_text += token;
    }
}

}  // namespace brisk::parser
