// Lexer: the parser library's reading interface. Line-level operations for line formats, and
// typed readers that each read one token of their kind or answer false and leave it for another.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisk/parser/text_style.h"
#include "brisk/parser/token_stream.h"
#include "brisk/parser/values.h"
#include "brisk/text/name.h"
#include "brisk/text/slice.h"

namespace brisk::parser {

using brisk::text::Name;
using brisk::text::QualifiedName;

// A value type that shares what it reads: copies read the same stream and fill the same comment
// list. Views it hands out borrow the text the stream was made over. A default Lexer has no
// stream and is not usable.
//
// Every reader follows one protocol: it starts again at the token start, scans its token,
// requires a delimiter after it where the token needs one, converts it, accepts it and advances
// to the next token. A false result leaves the token start, the last token, the line and the
// comments as they were; out values are then not meaningful (texts are cleared). Readers that
// give a text write it into the caller's string, so one string reused for every token of a script
// stops allocating once it has grown to the longest.
class Lexer {
public:
    Lexer() = default;
    Lexer(std::shared_ptr<TokenStream> stream, std::shared_ptr<std::vector<Slice>> comments);

    // Several lines, line continuations and collected `#` comments.
    static Lexer script(Slice script);
    // One line; `#` is not special and no comments are collected.
    static Lexer command(Slice line);

    const Token& token() const { return s->token(); }
    bool eos() const { return s->eos(); }
    bool eol() const { return s->eol(); }
    TokenStream::Position position() const { return s->position(); }
    const std::shared_ptr<TokenStream>& stream() const { return s; }
    // What the character at the token start can begin, and the character itself (U+0000 when
    // the line is used up): enough for a grammar to pick the one reader for the token.
    CharClass startClass() const { return s->startClass(); }
    char16_t peek() const {
        const TokenStream::State& state = s->state();
        return state.position == state.lineEnd ? u'\0' : s->buffer().begin()[state.position];
    }
    // Null for a command-line lexer.
    const std::shared_ptr<std::vector<Slice>>& comments() const { return c; }

    // Line-level operations.
    bool start();
    bool next();
    bool advance();
    bool end();
    void skip();
    bool comment();
    Slice line();
    bool line(char16_t prefix, Slice& line);
    bool name(Slice& value);
    bool name(std::u16string& value);
    bool name(Name& value);

    // Free text up to the end of the line (or `\!`); true when another token follows.
    bool text(std::u16string& text, TextStyle& style);
    // Closes what is still open and drops trailing white space.
    static std::u16string textEnd(std::u16string& text, TextStyle style);

    // Typed readers.
    bool intVal(std::u16string& value, bool isSigned);
    bool intVal(std::int32_t& value, bool isSigned);
    bool intVal(std::uint32_t& value);
    bool floatVal(std::u16string& value, bool isSigned);
    bool floatVal(float& value, bool isSigned);
    bool boolVal(bool& value);
    bool boolVal(bool& value, std::u16string_view trueVal, std::u16string_view falseVal);
    bool boolVal(std::u16string& value);
    bool stringVal(std::u16string& value, bool isRichText);
    bool flag(Slice& value);
    bool flag(QualifiedName& value);
    bool dice(std::int32_t& rolls, std::int32_t& sides, std::int32_t& pick);
    bool id(Slice& value);
    bool id(std::u16string& value);
    bool id(Name& value);
    bool tag(char16_t prefix, Slice& value);
    bool tag(char16_t prefix, std::u16string& value);
    bool size(Vector2Int& value);
    bool color(Color& value);
    // The operator as its list spells it: a view of the static list, valid for the process.
    bool binaryOp(std::u16string_view& op);
    bool unaryOp(std::u16string_view& op);
    bool assignOp(std::u16string_view& op);
    bool op(std::u16string_view op);
    bool keyword(std::u16string_view kw);
    // The longest keyword of the list at the token start, under the list's rule (keyword lists
    // ignore case), as the list spells it: a view of the list. Build the list once and keep it.
    bool keyword(std::u16string_view& kw, const TokenList& keywordList);
    bool keyword(std::u16string_view& kw, TokenList&& keywordList) = delete;

    // The operator lists, case-sensitive, sorted once so that the longest operator at the cursor
    // is taken.
    static const TokenList& unaryList();
    static const TokenList& binaryList();
    static const TokenList& assignList();

    // Conversions, independent of the process locale. The forms with an out value answer false;
    // the others throw FormatError or OverflowError.
    static bool parseInt(std::u16string_view token, std::int32_t& value, bool isSigned);
    static std::int32_t parseInt(std::u16string_view token, bool isSigned);
    static bool parseUInt(std::u16string_view token, std::uint32_t& value);
    static std::uint32_t parseUInt(std::u16string_view token);
    // A value too large for single precision fails (OverflowError); one too small to tell from
    // zero is zero. Exponents and the names of infinity and not-a-number are not numbers here.
    static bool parseFloat(std::u16string_view token, float& value, bool isSigned);
    static float parseFloat(std::u16string_view token, bool isSigned);
    static bool parseBool(std::u16string_view token, bool& value);
    static bool parseBool(std::u16string_view token);
    static bool parseHex(char16_t c, std::int32_t& value);
    // The text with `quote` and the control characters written as escapes; no quotes around it.
    static std::u16string escape(std::u16string_view value, char16_t quote);

private:
    // Consumes the scanned token with its type and moves to the next token.
    bool accept(TokenType type);
    bool scanNumber(Slice& value, bool isDecimal, bool isSigned);
    bool scanDice(std::int32_t& rolls, std::int32_t& sides, std::int32_t& pick);
    bool scanColor(Color& value);

    std::shared_ptr<TokenStream> s;
    std::shared_ptr<std::vector<Slice>> c;
};

// The line-level steps are small and taken for every line of a record file, so they are
// defined here, where a reading loop can inline them.

inline bool Lexer::advance() {
    return s->advance(c.get());
}

inline bool Lexer::accept(TokenType type) {
    s->consume(type);
    advance();
    return true;
}

inline bool Lexer::start() {
    s->reset();
    // Without comment collection: a `#` here is left as the token start for comment().
    return s->advance();
}

inline bool Lexer::next() {
    s->reset();
    return advance();
}

inline bool Lexer::end() {
    s->reset();
    if (s->state().position != s->state().lineEnd) {
        return false;
    }
    s->nextLine();
    return true;
}

inline void Lexer::skip() {
    s->nextLine();
}

inline bool Lexer::comment() {
    s->reset();
    const TokenStream::State& state = s->state();
    return state.position != state.lineEnd && s->next() == u'#';
}

inline Slice Lexer::line() {
    s->reset();
    s->nextSequence(0);
    // The consumed sequence is the rest of the line (empty at its end).
    return s->consume(TokenType::Other);
}

inline bool Lexer::name(Slice& value) {
    s->reset();
    if (!s->nextName(value) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Value);
}

}  // namespace brisk::parser
