/*
 * Strips the known style tags from a text in one left-to-right pass and copies the rest unchanged.
 * One noparse flag carries the state: while it is set, only its closing tag is removed.
 */
#include "engine/rich_text.h"

#include <array>

namespace engine {

namespace {

// Folds only A to Z, so tags match in either case whatever the locale.
std::u16string lower(std::u16string_view text) {
    std::u16string result(text);
    for (auto& c : result) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return result;
}

bool isStyleTag(std::u16string_view body) {
    const bool closing = body.starts_with(u'/');
    const std::u16string name = lower(closing ? body.substr(1) : body);
    static constexpr std::array<std::u16string_view, 7> kPlain{
        u"b", u"i", u"s", u"u", u"uppercase", u"smallcaps", u"noparse"};
    for (const auto tag : kPlain) {
        if (name == tag) {
            return true;
        }
    }
    // An opening size tag needs at least one character after "size=", which is not checked
    // further; the closing tag takes no value.
    return closing ? name == u"size" : name.starts_with(u"size=") && name.size() > 5;
}

}  // namespace

std::u16string visibleRichText(std::u16string_view richText) {
    std::u16string visible;
    visible.reserve(richText.size());
    bool noparse = false;
    std::size_t i = 0;
    while (i < richText.size()) {
        const char16_t c = richText[i];
        const auto close = c == u'<' ? richText.find(u'>', i + 1) : std::u16string_view::npos;
        if (close != std::u16string_view::npos) {
            const auto body = richText.substr(i + 1, close - i - 1);
            const bool tag = noparse ? lower(body) == u"/noparse" : isStyleTag(body);
            if (tag) {
                if (lower(body) == u"noparse") {
                    noparse = true;
                } else if (lower(body) == u"/noparse") {
                    noparse = false;
                }
                i = close + 1;
                continue;
            }
        }
        // Only this one character is copied, so a tag inside a rejected one is still found:
        // "<x<b>" leaves "<x".
        visible.push_back(c);
        ++i;
    }
    return visible;
}

}  // namespace engine
