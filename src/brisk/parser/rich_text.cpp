// Quoted strings and free text: backslash escapes and, read as rich text, their translation into
// the style tags of the engine's text labels.
#include <string_view>

#include "brisk/parser/token_stream.h"

namespace brisk::parser {

namespace {

// A less-than sign that the label shows instead of reading it as markup.
constexpr std::u16string_view kShownLess = u"<noparse><</noparse>";
constexpr std::u16string_view kPassageOpen = u"\n<size=90%><noparse><</noparse>";
constexpr std::u16string_view kPassageClose = u"></size>\n";

struct StyleTag {
    char16_t escape;
    TextStyle bit;
    std::u16string_view open;
    std::u16string_view close;
};

// In closing order.
constexpr StyleTag kStyleTags[] = {
    {u'i', TextStyle::Italic, u"<i>", u"</i>"},
    {u'b', TextStyle::Bold, u"<b>", u"</b>"},
    {u's', TextStyle::StrikeThrough, u"<s>", u"</s>"},
    {u'u', TextStyle::UnderLine, u"<u>", u"</u>"},
    {u'C', TextStyle::UpperCase, u"<uppercase>", u"</uppercase>"},
    {u'c', TextStyle::SmallCaps, u"<smallcaps>", u"</smallcaps>"},
};

const StyleTag* styleTagFor(char16_t escape) {
    for (const StyleTag& tag : kStyleTags) {
        if (tag.escape == escape) {
            return &tag;
        }
    }
    return nullptr;
}

// Rich text with raw markup off: `<` must be protected.
constexpr bool protectsLess(TextStyle style) {
    return static_cast<std::int32_t>(style) >= 0;
}

bool appendCharacterEscape(std::u16string& text, char16_t c) {
    switch (c) {
        case u'0':
            text.push_back(u'\0');
            return true;
        case u'n':
            text.push_back(u'\n');
            return true;
        case u'r':
            text.push_back(u'\r');
            return true;
        case u't':
            text.push_back(u'\t');
            return true;
        default:
            return false;
    }
}

}  // namespace

void TokenStream::escapeChar(std::u16string& text, TextStyle& style, char16_t c) {
    if (appendCharacterEscape(text, c)) {
        return;
    }
    if (style == TextStyle::SimpleText) {
        text.push_back(c);
        return;
    }
    if (c == u'p') {
        style ^= TextStyle::Parse;
        return;
    }
    if (hasStyle(style, TextStyle::Parse)) {
        text.push_back(c);
        return;
    }
    if (c == u'>') {
        closeTags(text, style);
        if (hasStyle(style, TextStyle::Translated)) {
            style = TextStyle::Normal;
        } else {
            text.append(kPassageOpen);
            style = TextStyle::Translated;
        }
        return;
    }
    if (const StyleTag* tag = styleTagFor(c)) {
        text.append(hasStyle(style, tag->bit) ? tag->close : tag->open);
        style ^= tag->bit;
        return;
    }
    text.push_back(c);
}

void TokenStream::closeTags(std::u16string& text, TextStyle style) {
    if (style == TextStyle::SimpleText) {
        return;
    }
    for (const StyleTag& tag : kStyleTags) {
        if (hasStyle(style, tag.bit)) {
            text.append(tag.close);
        }
    }
    if (hasStyle(style, TextStyle::Translated)) {
        text.append(kPassageClose);
    }
}

std::int32_t TokenStream::closingQuote(std::int32_t from, char16_t quote) const {
    for (std::int32_t i = from; i < r.state.lineEnd; ++i) {
        if (p[i] == u'\\') {
            ++i;  // an escaped quote does not close the string
        } else if (p[i] == quote) {
            return i;
        }
    }
    return r.state.lineEnd;
}

bool TokenStream::nextString(std::u16string& value, bool isRichText) {
    State& s = r.state;
    value.clear();
    if (s.next == s.lineEnd) {
        return false;
    }
    const char16_t quote = p[s.next];
    if (quote != u'\'' && quote != u'"') {
        return false;
    }
    const std::int32_t close = closingQuote(s.next + 1, quote);
    if (close == s.lineEnd) {
        s.next = s.lineEnd;
        return false;  // not closed on its line
    }
    // Room for the string's own text, not the rest of its line; built in the caller's string,
    // so that one reused for every string stops allocating.
    value.reserve(static_cast<size_t>(close - s.next - 1));
    TextStyle style = isRichText ? TextStyle::Normal : TextStyle::SimpleText;
    for (std::int32_t i = s.next + 1; i < close;) {
        // Plain characters go in as one run.
        std::int32_t run = i;
        while (run < close && p[run] != u'\\' && (p[run] != u'<' || !protectsLess(style))) {
            ++run;
        }
        value.append(p + i, static_cast<std::size_t>(run - i));
        if (run == close) {
            break;
        }
        if (p[run] == u'\\') {
            // The escaped character lies before the closing quote, which it cannot be.
            escapeChar(value, style, p[run + 1]);
            i = run + 2;
        } else {
            value.append(kShownLess);
            i = run + 1;
        }
    }
    s.next = close + 1;
    if (style != TextStyle::Normal) {
        closeTags(value, style);
    }
    return true;
}

void TokenStream::nextText(std::u16string& text, TextStyle& style) {
    State& s = r.state;
    if (s.next == s.lineEnd) {
        return;
    }
    text.reserve(text.size() + static_cast<size_t>(s.lineEnd - s.next));
    bool escapePending = false;
    for (; s.next < s.lineEnd; ++s.next) {
        const char16_t c = p[s.next];
        if (escapePending) {
            if (c == u'!') {
                return;  // `\!` ends the text; the `!` begins the next token
            }
            escapeChar(text, style, c);
            escapePending = false;
        } else if (c == u'<' && protectsLess(style)) {
            text.append(kShownLess);
        } else if (c == u'\\') {
            std::int32_t other = 0;
            if (m_multiLine && (onlyBlanksAfter(s.next + 1, other) || p[other] == u'#')) {
                return;  // a line continuation, left to the lexer's advance
            }
            escapePending = true;
        } else {
            text.push_back(c);
        }
    }
}

}  // namespace brisk::parser
