// The token stream's lines, cursor moves, advancing, consuming and saved states.
#include "brisk/parser/token_stream.h"

#include <cstring>

namespace brisk::parser {

const Token Token::none{TokenType::None, Slice(u"")};

namespace {

constexpr std::array<bool, 128> delimiterTable(std::span<const char16_t> delimiters) {
    std::array<bool, 128> table{};
    for (const char16_t ch : delimiters) {
        table[ch] = true;
    }
    return table;
}

}  // namespace

const std::array<bool, 128> TokenStream::kDelimiterTable = delimiterTable(DEL);

TokenStream::StateRef::~StateRef() {
    // Destroying a long chain recursively could exhaust the stack; take over each node that only
    // this chain still holds and let it go one at a time.
    std::shared_ptr<StateRef> node = std::move(prev);
    while (node && node.use_count() == 1) {
        std::shared_ptr<StateRef> after = std::move(node->prev);
        node = std::move(after);
    }
}

TokenStream::TokenStream(Slice source, bool multiLine, bool withLines)
    : m_buffer(source), m_multiLine(multiLine), p(source.begin()), n(source.length()) {
    r.state.lineEnd = n;
    if (!withLines) {
        return;
    }
    l.reserve(multiLine ? static_cast<size_t>(n / 32) : 1U);
}

std::shared_ptr<TokenStream> TokenStream::create(Slice source, bool multiLine) {
    std::shared_ptr<TokenStream> stream(new TokenStream(source, multiLine, true));
    if (multiLine) {
        stream->r.state.lineEnd = stream->findLineEnd(0);
    }
    stream->l.push_back(stream->current());
    return stream;
}

std::int32_t TokenStream::findLineEnd(std::int32_t from) const {
    // Four code units at a time: a word with no unit below 0x0E cannot hold LF or CR. The test
    // has no false negatives; a borrow can only come from a lane that is below 0x0E itself.
    constexpr std::uint64_t kLanes = 0x0001000100010001ULL;
    constexpr std::uint64_t kHighBits = 0x8000800080008000ULL;
    std::int32_t i = from;
    for (; n - i >= 4; i += 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, sizeof word);
        if (((word - kLanes * 0x0E) & ~word & kHighBits) == 0) {
            continue;
        }
        for (std::int32_t k = i; k < i + 4; ++k) {
            if (isNL(p[k])) {
                return k;
            }
        }
    }
    for (; i < n; ++i) {
        if (isNL(p[i])) {
            return i;
        }
    }
    return n;
}

bool TokenStream::onlyBlanksAfter(std::int32_t from, std::int32_t& firstOther) const {
    for (std::int32_t i = from; i < r.state.lineEnd; ++i) {
        if (!isWS(p[i])) {
            firstOther = i;
            return false;
        }
    }
    firstOther = r.state.lineEnd;
    return true;
}

bool TokenStream::matchesAt(std::int32_t at, std::u16string_view text, bool ignoreCase) const {
    const auto size = static_cast<std::int32_t>(text.size());
    if (r.state.lineEnd - at < size) {
        return false;
    }
    return Slice::equals(view(at, at + size), text, ignoreCase);
}

void TokenStream::addComment(std::vector<Slice>& comments, std::int32_t hash) const {
    comments.push_back(view(hash + 1, r.state.lineEnd));
}

// ---- saved states ----

void TokenStream::saveState() {
    r.prev = std::make_shared<StateRef>(std::move(r.prev), r.state);
}

bool TokenStream::restoreState() {
    if (!r.prev) {
        return false;
    }
    r.state = r.prev->state;
    r.prev = r.prev->prev;
    return true;
}

void TokenStream::discardState() {
    if (r.prev) {
        r.prev = r.prev->prev;
    }
}

bool TokenStream::replaceState() {
    if (!r.prev) {
        return false;
    }
    // In place: a stream made by lastState that shares this node sees the change too.
    r.prev->state = r.state;
    return true;
}

std::shared_ptr<TokenStream> TokenStream::lastState() const {
    if (!r.prev) {
        return nullptr;
    }
    std::shared_ptr<TokenStream> stream(new TokenStream(m_buffer, m_multiLine, false));
    stream->r.state = r.prev->state;
    stream->r.prev = r.prev->prev;
    return stream;
}

// ---- cursor, lines and tokens ----

void TokenStream::back(std::int32_t count) {
    if (count >= 0 && r.state.next - count >= r.state.position) {
        r.state.next -= count;
    }
}

bool TokenStream::find(char16_t value) {
    if (r.state.next == r.state.lineEnd) {
        return false;
    }
    for (std::int32_t i = r.state.next; i < r.state.lineEnd; ++i) {
        if (p[i] == value) {
            r.state.next = i;
            return true;
        }
    }
    r.state.next = r.state.lineEnd;
    return false;
}

bool TokenStream::find(std::u16string_view values) {
    if (r.state.next == r.state.lineEnd) {
        return false;
    }
    for (std::int32_t i = r.state.next; i < r.state.lineEnd; ++i) {
        if (values.find(p[i]) != std::u16string_view::npos) {
            r.state.next = i;
            return true;
        }
    }
    r.state.next = r.state.lineEnd;
    return false;
}

bool TokenStream::skip() {
    State& s = r.state;
    if (s.next == s.lineEnd) {
        return false;
    }
    std::int32_t i = s.next;
    while (i < s.lineEnd && isWS(p[i])) {
        ++i;
    }
    s.next = i;
    return i < s.lineEnd;
}

bool TokenStream::advance() {
    State& s = r.state;
    if (s.position != s.next) {
        return false;
    }
    for (;;) {
        if (!skip()) {
            s.position = s.next;
            return false;
        }
        s.position = s.next;
        if (!m_multiLine || p[s.next] != u'\\') {
            return true;
        }
        std::int32_t other = 0;
        if (!onlyBlanksAfter(s.next + 1, other)) {
            return true;
        }
        // A backslash with nothing but blanks behind it continues the line.
        if (!nextLine()) {
            return false;
        }
    }
}

bool TokenStream::advance(std::vector<Slice>& comments) {
    State& s = r.state;
    if (s.position != s.next) {
        return false;
    }
    for (;;) {
        if (!skip()) {
            s.position = s.next;
            return false;
        }
        s.position = s.next;
        if (m_multiLine && p[s.next] == u'\\') {
            std::int32_t other = 0;
            if (!onlyBlanksAfter(s.next + 1, other)) {
                if (p[other] != u'#') {
                    return true;
                }
                // A comment behind the backslash: collected, and the line continues.
                addComment(comments, other);
            }
            if (!nextLine()) {
                return false;
            }
            continue;
        }
        if (p[s.next] != u'#') {
            return true;
        }
        addComment(comments, s.next);
        s.position = s.next = s.lineEnd;
        return false;
    }
}

bool TokenStream::nextChar() {
    if (r.state.next < r.state.lineEnd) {
        ++r.state.next;
        return true;
    }
    return false;
}

bool TokenStream::nextChar(char16_t& ch) {
    if (r.state.next >= r.state.lineEnd) {
        ch = u'\0';
        return false;
    }
    ch = p[r.state.next++];
    return true;
}

bool TokenStream::nextSequence(std::int32_t count) {
    State& s = r.state;
    if (count == 0) {
        s.next = s.lineEnd;
        return true;
    }
    if (count > 0) {
        if (s.lineEnd - s.next < count) {
            return false;
        }
        s.next += count;
        return true;
    }
    // Counted from the end of the line: all of it but the last -count characters.
    const std::int64_t target = static_cast<std::int64_t>(s.lineEnd) + count;
    if (target < s.next) {
        return false;
    }
    s.next = static_cast<std::int32_t>(target);
    return true;
}

bool TokenStream::nextSequence(std::int32_t count, Slice& sequence) {
    const std::int32_t from = r.state.next;
    if (!nextSequence(count)) {
        sequence = Slice();
        return false;
    }
    sequence = view(from, r.state.next);
    return true;
}

bool TokenStream::nextLine() {
    State& s = r.state;
    if (s.position == n) {
        return false;
    }
    if (s.lineEnd == n) {
        s.position = s.next = n;
        return false;
    }
    s.next = s.lineEnd + 1;
    // CR LF is one break; LF CR is two, the CR ending an empty line.
    if (p[s.lineEnd] == u'\r' && s.next < n && p[s.next] == u'\n') {
        ++s.next;
    }
    ++s.line;
    s.position = s.lineStart = s.next;
    s.lineEnd = findLineEnd(s.next);
    // A stream made by lastState has no list and records nothing.
    if (l.size() == static_cast<size_t>(s.line)) {
        l.push_back(current());
    }
    s.token = Token::none;
    return true;
}

}  // namespace brisk::parser
