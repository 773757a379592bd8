// The lexer's construction, its moves between tokens and lines, raw line text, names and free
// text.
#include "brisk/parser/lexer.h"

#include <utility>

namespace brisk::parser {

Lexer::Lexer(std::shared_ptr<TokenStream> stream, std::shared_ptr<std::vector<Slice>> comments)
    : s(std::move(stream)), c(std::move(comments)) {}

Lexer Lexer::script(Slice script) {
    return Lexer(TokenStream::create(script, true), std::make_shared<std::vector<Slice>>());
}

Lexer Lexer::command(Slice line) {
    return Lexer(TokenStream::create(line, false), nullptr);
}

bool Lexer::advance() {
    return c ? s->advance(*c) : s->advance();
}

bool Lexer::accept(TokenType type) {
    s->consume(type);
    advance();
    return true;
}

bool Lexer::start() {
    s->reset();
    // Without comment collection: a `#` here is left as the token start for comment().
    return s->advance();
}

bool Lexer::next() {
    s->reset();
    return advance();
}

bool Lexer::end() {
    s->reset();
    if (s->state().position != s->state().lineEnd) {
        return false;
    }
    s->nextLine();
    return true;
}

void Lexer::skip() {
    s->nextLine();
}

bool Lexer::comment() {
    s->reset();
    const TokenStream::State& state = s->state();
    return state.position != state.lineEnd && s->next() == u'#';
}

Slice Lexer::line() {
    s->reset();
    s->nextSequence(0);
    // The consumed sequence is the rest of the line (empty at its end).
    return s->consume(TokenType::Other);
}

bool Lexer::line(char16_t prefix, Slice& line) {
    s->reset();
    char16_t ch = u'\0';
    if (!s->nextChar(ch) || ch != prefix) {
        line = Slice();
        return false;
    }
    s->nextSequence(0, line);
    s->consume(TokenType::Other);
    return true;
}

bool Lexer::name(Slice& value) {
    s->reset();
    if (!s->nextName(value) || !s->delim()) {
        return false;
    }
    return accept(TokenType::Value);
}

bool Lexer::name(std::u16string& value) {
    Slice found;
    if (!name(found)) {
        value.clear();
        return false;
    }
    value = found.ToString();
    return true;
}

bool Lexer::name(Name& value) {
    Slice found;
    if (!name(found)) {
        value = Name();
        return false;
    }
    value = Name::from(found);
    return true;
}

bool Lexer::text(std::u16string& text, TextStyle& style) {
    s->reset();
    s->nextText(text, style);
    s->consume(TokenType::Value);
    return advance();
}

std::u16string Lexer::textEnd(std::u16string& text, TextStyle style) {
    TokenStream::closeTags(text, style);
    while (!text.empty() && TokenStream::isWS(text.back())) {
        text.pop_back();
    }
    return text;
}

}  // namespace brisk::parser
