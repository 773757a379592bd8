// TokenStream: the character scanner under the lexer. It walks one text line by line, keeps a
// token start and a scan cursor inside the current line, and hands out views of what it scanned.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisk/parser/char_class.h"
#include "brisk/parser/regex_options.h"
#include "brisk/parser/text_style.h"
#include "brisk/parser/token.h"
#include "brisk/parser/token_list.h"
#include "brisk/parser/token_type.h"
#include "brisk/text/slice.h"
#include "brisk/text/unicode.h"

namespace brisk::parser {

// Never copies text: every token, line, comment and sequence it gives is a view of the text it
// was created over, which must outlive the stream. A stream is used by one thread at a time.
// Positions are code-unit offsets from the start of `buffer`.
class TokenStream : public std::enable_shared_from_this<TokenStream> {
public:
    // Everything a reader may need to go back to: six numbers and a token.
    struct State {
        std::int32_t line = 0;
        std::int32_t lineStart = 0;
        // The line-break character that ends the line, or the end of the text.
        std::int32_t lineEnd = 0;
        // The start of the text not consumed yet.
        std::int32_t position = 0;
        // The scan cursor.
        std::int32_t next = 0;
        // The last token consumed with a type on this line.
        Token token = Token::none;
    };

    // A node of the stack of saved states. Nodes are shared by the streams that `lastState`
    // makes, so they are reference counted.
    struct StateRef {
        std::shared_ptr<StateRef> prev;
        State state;

        StateRef() = default;
        StateRef(std::shared_ptr<StateRef> previous, const State& saved)
            : prev(std::move(previous)), state(saved) {}
        StateRef(const StateRef&) = delete;
        StateRef& operator=(const StateRef&) = delete;
        // Unlinks iteratively, so that a deep stack cannot overflow the call stack.
        ~StateRef();
    };

    // A line and a column, both from 0.
    struct Position {
        std::int32_t line = 0;
        std::int32_t column = 0;

        friend bool operator==(const Position&, const Position&) = default;
    };

    // The lines entered so far, by line number, each without its line break: a live view that
    // shares the stream, so it follows the reading and stays usable after the lexer is gone (the
    // text itself must still outlive it). The stream only counts lines while reading; a line's
    // view is found again when it is asked for.
    class LineList {
    public:
        class Iterator {
        public:
            using value_type = Slice;
            using difference_type = std::ptrdiff_t;

            Iterator() = default;
            Iterator(std::shared_ptr<const TokenStream> stream, std::size_t at)
                : m_stream(std::move(stream)), m_at(at) {}
            Slice operator*() const { return m_stream->lineText(m_at); }
            Iterator& operator++() {
                ++m_at;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++m_at;
                return before;
            }
            friend bool operator==(const Iterator& a, const Iterator& b) {
                return a.m_stream == b.m_stream && a.m_at == b.m_at;
            }

        private:
            std::shared_ptr<const TokenStream> m_stream;
            std::size_t m_at = 0;
        };

        LineList() = default;
        explicit LineList(std::shared_ptr<const TokenStream> stream)
            : m_stream(std::move(stream)) {}
        std::size_t size() const { return m_stream ? m_stream->m_linesMet : 0U; }
        bool empty() const { return size() == 0; }
        // `index` must be below size().
        Slice operator[](std::size_t index) const { return m_stream->lineText(index); }
        Iterator begin() const { return {m_stream, 0}; }
        // Where the lines met so far end; lines entered later are not reached.
        Iterator end() const { return {m_stream, size()}; }

    private:
        std::shared_ptr<const TokenStream> m_stream;
    };

    static std::shared_ptr<TokenStream> create(Slice source, bool multiLine);

    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    static constexpr bool isNL(char16_t ch) { return ch == u'\n' || ch == u'\r'; }
    static constexpr bool isWS(char16_t ch) {
        return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r';
    }
    static constexpr bool isDEL(char16_t ch) { return isDelimiter(ch); }
    static constexpr bool isDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

    const Slice& buffer() const { return m_buffer; }
    bool multiLine() const { return m_multiLine; }

    // The live state; the lexer and tests read its fields.
    const State& state() const { return r.state; }

    const Token& token() const { return r.state.token; }
    // The current line's text, without its line break.
    Slice current() const { return view(r.state.lineStart, r.state.lineEnd); }
    // The text scanned and not consumed yet.
    Slice sequence() const { return view(r.state.position, r.state.next); }
    // The character at the cursor; U+0000 at the end of the text, where there is none.
    char16_t next() const { return r.state.next < n ? p[r.state.next] : u'\0'; }
    std::int32_t length() const { return r.state.next - r.state.position; }
    std::int32_t index() const { return r.state.next; }
    std::int32_t line() const { return r.state.line; }
    std::int32_t column() const { return r.state.next - r.state.lineStart; }
    Position position() const { return {r.state.line, column()}; }
    // The lines met so far, by line number. Empty for a stream made by `lastState`.
    LineList lines() const { return LineList(shared_from_this()); }
    bool eol() const { return r.state.next == r.state.lineEnd; }
    bool eos() const { return r.state.next == n; }
    bool empty() const { return r.state.position == r.state.next; }
    bool delim() const { return eol() || isDEL(p[r.state.next]); }
    // The class of the character at the token start; End when the line is used up.
    CharClass startClass() const {
        return r.state.position == r.state.lineEnd ? CharClass::End : classOf(p[r.state.position]);
    }

    // Saved states.
    void saveState();
    bool restoreState();
    void discardState();
    bool replaceState();
    std::shared_ptr<TokenStream> lastState() const;

    // Cursor, lines and tokens.
    // Accepts the scanned text; a type other than None makes it the line's last token.
    Slice consume(TokenType type) {
        Slice seq = sequence();
        if (seq.length() != 0) {
            r.state.position = r.state.next;
            if (type != TokenType::None) {
                r.state.token = Token(type, seq);
            }
        }
        return seq;
    }
    void reset() { r.state.next = r.state.position; }
    void back(std::int32_t count);
    bool find(char16_t value);
    bool find(std::u16string_view values);
    bool skip();
    // To the start of the next token on the line, past blanks and line continuations. Without a
    // comment list a `#` begins a token; with one, a `#` comment is collected and ends the line.
    bool advance() { return advance(nullptr); }
    bool advance(std::vector<Slice>& comments) { return advance(&comments); }
    // Mostly a token begins right at or after a few blanks; a backslash or a collected `#`
    // there takes advanceFurther.
    bool advance(std::vector<Slice>* comments) {
        State& s = r.state;
        if (s.position != s.next) {
            return false;
        }
        const bool more = skip();
        s.position = s.next;
        return more && (!mayContinueOrComment(comments) || advanceFurther(comments));
    }
    bool nextChar();
    bool nextChar(char16_t& ch);
    bool nextSequence(std::int32_t count);
    bool nextSequence(std::int32_t count, Slice& sequence);
    bool nextLine();

    // Token scanners: each starts at the cursor, looks no further than the end of the line and
    // moves only the cursor. Accepting the token is the caller's business.
    bool nextNumber(Slice& value, bool isDecimal, bool isSigned);
    bool nextRegex(std::u16string& value, RegexOptions& options);
    bool nextIdentifier(Slice& value);
    bool nextName(Slice& value);
    bool nextToken(bool ignoreCase, std::u16string_view value);
    // The first of the candidates, in the list's order, that stands at the cursor.
    bool nextToken(std::u16string& value, bool ignoreCase,
                   std::span<const std::u16string> tokenList);
    // The same over a list sorted once: only the candidates for the character at the cursor.
    // The value views the list's own spelling.
    bool nextToken(std::u16string_view& value, const TokenList& tokenList);
    bool nextToken(std::u16string_view& value, TokenList&& tokenList) = delete;
    bool nextBool(bool& value, bool ignoreCase, std::u16string_view trueValue,
                  std::u16string_view falseValue);
    // The list in descending order under the matching rule (ordinal, or ordinal on upper-case
    // forms), so that a token comes before its prefixes; spellings that the rule finds equal
    // follow in descending ordinal order.
    static std::vector<std::u16string> sorted(std::span<const std::u16string> tokenList,
                                              bool ignoreCase = false);

    // Quoted strings and free text, with escapes and, as rich text, the labels' style tags.
    bool nextString(std::u16string& value, bool isRichText);
    void nextText(std::u16string& text, TextStyle& style);
    static void closeTags(std::u16string& text, TextStyle style);

private:
    static constexpr std::array<char16_t, 2> NL{u'\n', u'\r'};
    static constexpr std::array<char16_t, 4> WS{u' ', u'\t', u'\n', u'\r'};
    // The delimiters, DEL, are kDelimiters beside the character classes.

    TokenStream(Slice source, bool multiLine, bool withLines);

    static void escapeChar(std::u16string& text, TextStyle& style, char16_t c);
    // The quote that closes a string whose text begins at `from`, or the end of the line.
    std::int32_t closingQuote(std::int32_t from, char16_t quote) const;

    Slice view(std::int32_t from, std::int32_t to) const {
        return m_buffer.sliceUnchecked(from, to - from);
    }
    std::int32_t findLineEnd(std::int32_t from) const;
    // Bit k tells whether the character at `from` + k is LF or CR, for the 64 characters from
    // `from` that the text holds.
    std::uint64_t lineBreaksAt(std::int32_t from) const;
    // The first position at or after `from`, and not after `to`, that holds no name character.
    std::int32_t nameEnd(std::int32_t from, std::int32_t to) const;
    // Where the line after the one ending at `lineEnd` (a line break) begins.
    std::int32_t afterLineBreak(std::int32_t lineEnd) const;
    Slice lineText(std::size_t index) const;
    bool mayContinueOrComment(const std::vector<Slice>* comments) const {
        const char16_t ch = p[r.state.next];
        return (m_multiLine && ch == u'\\') || (comments != nullptr && ch == u'#');
    }
    // The rest of advance from a backslash or a `#` at the token start: line continuations and
    // comments.
    bool advanceFurther(std::vector<Slice>* comments);
    // Whether only white space follows `from` on the line; otherwise `firstOther` is the first
    // character that is not.
    bool onlyBlanksAfter(std::int32_t from, std::int32_t& firstOther) const;
    bool matchesAt(std::int32_t at, std::u16string_view text, bool ignoreCase) const;
    // Whether the text at `units` equals `text` under the invariant upper-case mapping.
    static bool equalIgnoringCase(const char16_t* units, std::u16string_view text);
    const std::u16string* firstMatch(std::span<const std::u16string> candidates,
                                     bool ignoreCase) const;
    void addComment(std::vector<Slice>& comments, std::int32_t hash) const;

    Slice m_buffer;
    bool m_multiLine = false;
    // The buffer's characters and their number, read on every step.
    const char16_t* p = nullptr;
    std::int32_t n = 0;
    // r.state is the live state; r.prev the top of the saved stack.
    StateRef r;
    // How many lines have been entered; a stream made by lastState records none.
    std::size_t m_linesMet = 0;
    // The line breaks of the 64 characters from m_breaksFrom, so that finding the end of a line
    // is mostly one bit scan. The text never changes, so the block stays true wherever the
    // cursor goes; it starts out covering nothing.
    mutable std::int32_t m_breaksFrom = -64;
    mutable std::uint64_t m_breaks = 0;
    // The starts of the lines asked for through `lines`, found on demand.
    mutable std::vector<std::int32_t> m_lineStarts;
};

// The steps every line takes, defined here so that the lexer inlines them.

inline bool TokenStream::skip() {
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

inline bool TokenStream::nextChar() {
    if (r.state.next < r.state.lineEnd) {
        ++r.state.next;
        return true;
    }
    return false;
}

inline bool TokenStream::nextChar(char16_t& ch) {
    if (r.state.next >= r.state.lineEnd) {
        ch = u'\0';
        return false;
    }
    ch = p[r.state.next++];
    return true;
}

inline bool TokenStream::nextSequence(std::int32_t count) {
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

inline bool TokenStream::matchesAt(std::int32_t at, std::u16string_view text,
                                   bool ignoreCase) const {
    if (std::int64_t{r.state.lineEnd} - at < static_cast<std::int64_t>(text.size())) {
        return false;
    }
    // Tokens are short: unit by unit. The ordinal walk calls nothing, so it stays in registers.
    const char16_t* units = p + at;
    if (!ignoreCase) {
        return std::equal(text.begin(), text.end(), units);
    }
    return equalIgnoringCase(units, text);
}

inline const std::u16string* TokenStream::firstMatch(std::span<const std::u16string> candidates,
                                                     bool ignoreCase) const {
    for (const std::u16string& candidate : candidates) {
        if (matchesAt(r.state.next, candidate, ignoreCase)) {
            return &candidate;
        }
    }
    return nullptr;
}

inline bool TokenStream::nextName(Slice& value) {
    State& s = r.state;
    const std::int32_t start = s.next;
    const std::int32_t i = nameEnd(start, s.lineEnd);
    if (i == start) {
        value = Slice();
        return false;
    }
    s.next = i;
    value = view(start, i);
    return true;
}

}  // namespace brisk::parser
