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

// The null list reaches the stream through advance(), which passes c.get(), so nothing is
// collected.
Lexer Lexer::command(Slice line) {
    return Lexer(TokenStream::create(line, false), nullptr);
}

bool Lexer::line(char16_t prefix, Slice& line) {
    s->reset();
    char16_t ch = u'\0';
    // A mismatch consumes nothing, so another reader can still try the same token start after its
    // own reset().
    if (!s->nextChar(ch) || ch != prefix) {
        line = Slice();
        return false;
    }
    s->nextSequence(0, line);
    // Unlike accept(), this does not advance; moving on is left to the caller.
    s->consume(TokenType::Other);
    return true;
}

bool Lexer::name(std::u16string& value) {
    Slice found;
    // The Slice overload checks the delimiter and advances, so by here the lexer already stands at
    // the next token.
    if (!name(found)) {
        value.clear();
        return false;
    }
    value.assign(found.view());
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
    // The result tells whether another token follows, not whether any text was read.
    return advance();
}

std::u16string Lexer::textEnd(std::u16string& text, TextStyle style) {
    TokenStream::closeTags(text, style);
    // A text of nothing but white space ends up empty, hence the check before back(). The caller's
    // string is changed too, and the result is a copy of it.
    while (!text.empty() && TokenStream::isWS(text.back())) {
        text.pop_back();
    }
    return text;
}

}  // namespace brisk::parser
