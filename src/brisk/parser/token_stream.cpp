// The token stream's lines, cursor moves, advancing, consuming and saved states.
#include "brisk/parser/token_stream.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brisk::parser {

// Each node is emptied of its link before it is dropped, so its own destructor finds nothing to
// unlink. The walk stops at the first node that another stream also holds; from there on, that
// stream keeps the rest of the chain alive.
TokenStream::StateRef::~StateRef() {
    // Destroying a long chain recursively could exhaust the stack; take over each node that only
    // this chain still holds and let it go one at a time.
    std::shared_ptr<StateRef> node = std::move(prev);
    while (node && node.use_count() == 1) {
        std::shared_ptr<StateRef> after = std::move(node->prev);
        node = std::move(after);
    }
}

// The whole text counts as one line at first; create shortens lineEnd for multi-line text, and
// lastState overwrites the state altogether. Without lines the count starts at 0, which nextLine
// cannot match because the line number it compares is at least 1.
TokenStream::TokenStream(Slice source, bool multiLine, bool withLines)
    : m_buffer(source),
      m_multiLine(multiLine),
      p(source.begin()),
      n(source.length()),
      m_linesMet(withLines ? 1U : 0U) {
    r.state.lineEnd = n;
}

std::shared_ptr<TokenStream> TokenStream::create(Slice source, bool multiLine) {
    std::shared_ptr<TokenStream> stream(new TokenStream(source, multiLine, true));
    if (multiLine) {
        stream->r.state.lineEnd = stream->findLineEnd(0);
    }
    return stream;
}

// Scans from a cached 64-character mask of line breaks, refilled only when the position falls
// outside it. Gives n when no break follows, so lineEnd == n marks the last line.
std::int32_t TokenStream::findLineEnd(std::int32_t from) const {
    for (std::int32_t at = from; at < n;) {
        // Unsigned subtraction lets one test catch positions on either side of the block. With a
        // block at 64, position 70 gives 6, while position 10 wraps to 4294967242 and forces a
        // refill, as happens after a jump back.
        auto offset = static_cast<std::uint32_t>(at) - static_cast<std::uint32_t>(m_breaksFrom);
        if (offset >= 64) {
            m_breaksFrom = at;
            m_breaks = lineBreaksAt(at);
            offset = 0;
        }
        const std::uint64_t ahead = m_breaks >> offset;
        // The shift drops breaks before the position. With a block at 64, a position of 70 and a
        // break at 75, bit 11 moves to bit 5, and 70 + 5 is 75.
        if (ahead != 0) {
            return at + std::countr_zero(ahead);
        }
        // A block that reaches the end of the text has nothing after it, so the search ends here.
        if (n - m_breaksFrom <= 64) {
            break;
        }
        at = m_breaksFrom + 64;
    }
    return n;
}

std::uint64_t TokenStream::lineBreaksAt(std::int32_t from) const {
    std::uint64_t breaks = 0;
    // The wide loads below read 64 units at once, so a shorter tail goes unit by unit. Walking
    // backwards leaves the character at `from` in bit 0.
    if (n - from < 64) {
        for (std::int32_t i = n - 1; i >= from; --i) {
            breaks = breaks << 1U | (isNL(p[i]) ? 1U : 0U);
        }
        return breaks;
    }
#if defined(__SSE2__)
    // Eight code units a load; each pair of loads packs into sixteen bits of the mask.
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const auto* units = reinterpret_cast<const __m128i*>(p + from);
    for (int pair = 0; pair < 4; ++pair) {
        const __m128i low = _mm_loadu_si128(units + 2 * pair);
        const __m128i high = _mm_loadu_si128(units + 2 * pair + 1);
        const __m128i lowBreaks = _mm_or_si128(_mm_cmpeq_epi16(low, lf), _mm_cmpeq_epi16(low, cr));
        const __m128i highBreaks =
            _mm_or_si128(_mm_cmpeq_epi16(high, lf), _mm_cmpeq_epi16(high, cr));
        // A match is a unit of all ones, which signed packing keeps as a byte of all ones, so
        // movemask yields one bit per unit: the low load in bits 0 to 7, the high one in bits 8 to
        // 15.
        const auto bits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lowBreaks, highBreaks)));
        breaks |= static_cast<std::uint64_t>(bits) << (16 * pair);
    }
#else
    for (std::int32_t i = from + 63; i >= from; --i) {
        breaks = breaks << 1U | (isNL(p[i]) ? 1U : 0U);
    }
#endif
    return breaks;
}

// Needs lineEnd to be on a break, not at n. The result may equal n, when the text ends with a
// break and an empty line follows.
std::int32_t TokenStream::afterLineBreak(std::int32_t lineEnd) const {
    // CR LF is one break; LF CR is two, the CR ending an empty line.
    std::int32_t after = lineEnd + 1;
    if (p[lineEnd] == u'\r' && after < n && p[after] == u'\n') {
        ++after;
    }
    return after;
}

Slice TokenStream::lineText(std::size_t index) const {
    if (!m_multiLine) {
        return view(0, n);
    }
    if (m_lineStarts.empty()) {
        m_lineStarts.push_back(0);
    }
    // Starts are found in order and kept, so a later request continues from the last known one.
    // The index must belong to a line already entered, because each step relies on a break ending
    // the line before.
    while (m_lineStarts.size() <= index) {
        m_lineStarts.push_back(afterLineBreak(findLineEnd(m_lineStarts.back())));
    }
    const std::int32_t start = m_lineStarts[index];
    return view(start, findLineEnd(start));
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

void TokenStream::addComment(std::vector<Slice>& comments, std::int32_t hash) const {
    comments.push_back(view(hash + 1, r.state.lineEnd));
}

// ---- saved states ----

void TokenStream::saveState() {
    // The old top moves into the new node, while the live state is copied and reading goes on from
    // it.
    r.prev = std::make_shared<StateRef>(std::move(r.prev), r.state);
}

bool TokenStream::restoreState() {
    if (!r.prev) {
        return false;
    }
    r.state = r.prev->state;
    // The link is copied, not moved out, because a stream from lastState may still hold this node.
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
    // The new stream stands at the saved state, and its stack begins one node below, so popping
    // there leaves this stream's stack as it is.
    std::shared_ptr<TokenStream> stream(new TokenStream(m_buffer, m_multiLine, false));
    stream->r.state = r.prev->state;
    stream->r.prev = r.prev->prev;
    return stream;
}

// ---- cursor, lines and tokens ----

void TokenStream::back(std::int32_t count) {
    // A count that would pass the token start is ignored whole, not clamped: with position 4 and
    // next 7, back(3) moves to 4 and back(4) does nothing.
    if (count >= 0 && r.state.next - count >= r.state.position) {
        r.state.next -= count;
    }
}

// The character at the cursor is included. A failed search still moves the cursor, to the end of
// the line.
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

bool TokenStream::advanceFurther(std::vector<Slice>* comments) {
    State& s = r.state;
    for (;;) {
        // Here position = next, on the first character of the line that is not white space.
        if (m_multiLine && p[s.next] == u'\\') {
            std::int32_t other = 0;
            // A backslash followed only by blanks joins the next line to this one.
            if (!onlyBlanksAfter(s.next + 1, other)) {
                if (comments == nullptr || p[other] != u'#') {
                    return true;  // the backslash begins a token
                }
                // A comment behind the backslash: collected, and the line continues.
                addComment(*comments, other);
            }
            if (!nextLine()) {
                return false;
            }
        } else if (comments != nullptr && p[s.next] == u'#') {
            addComment(*comments, s.next);
            // Using up the line keeps the comment from being scanned again as tokens.
            s.position = s.next = s.lineEnd;
            return false;
        } else {
            return true;
        }
        const bool more = skip();
        // Both move together before the test, so the next round again starts on a token's first
        // character. A continuation onto a blank line ends the advance with false, even if more
        // lines follow.
        s.position = s.next;
        if (!more) {
            return false;
        }
    }
}

// On failure the cursor stays put. A negative count leaves that many characters: on `abcdef` from
// the start, -2 gives `abcd`.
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
    // The last line has no break to step over, so the cursor goes to the end of the text. For `ab`
    // and a line feed, lineEnd is 2, so an empty line at 3 is entered first.
    if (s.lineEnd == n) {
        s.position = s.next = n;
        return false;
    }
    s.next = afterLineBreak(s.lineEnd);
    ++s.line;
    s.position = s.lineStart = s.next;
    s.lineEnd = findLineEnd(s.next);
    // A stream made by lastState has no list and records nothing.
    if (m_linesMet == static_cast<std::size_t>(s.line)) {
        // Lines read again after restoreState have numbers below the count and are not counted
        // twice.
        ++m_linesMet;
    }
    s.token = Token::none;
    return true;
}

}  // namespace brisk::parser
