#include "brisk/text/words.h"

#include "brisk/text/errors.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

namespace {

bool continuesWord(char16_t c) noexcept {
    return c == u'\'' || c == u'-' || isLetterOrDigit(c);
}

}  // namespace

bool Words::wordStart(std::u16string_view text, int32_t& start, int32_t end) noexcept {
    while (start != end) {
        if (isLetterOrDigit(text[static_cast<size_t>(start)])) {
            return true;
        }
        ++start;
    }
    return false;
}

int32_t Words::wordEnd(std::u16string_view text, int32_t start, int32_t end) noexcept {
    int32_t wordEnd = start + 1;
    while (wordEnd != end && continuesWord(text[static_cast<size_t>(wordEnd)])) {
        ++wordEnd;
    }
    return wordEnd;
}

void Words::checkStretch(std::u16string_view text, bool present, int32_t start, int32_t length) {
    if (!present) {
        throw NullReferenceError();
    }
    if (start < 0 || length < 0 || int64_t{start} + length > static_cast<int64_t>(text.size())) {
        throw IndexOutOfRangeError();
    }
}

int32_t Words::count(TextArg text) {
    if (!text.present()) {
        throw NullReferenceError();
    }
    return count(text, 0, static_cast<int32_t>(text.view().size()));
}

int32_t Words::count(TextArg text, int32_t start, int32_t length) {
    checkStretch(text.view(), text.present(), start, length);
    const std::u16string_view view = text.view();
    const int32_t end = start + length;
    int32_t p = start;
    int32_t words = 0;
    while (wordStart(view, p, end)) {
        ++words;
        p = wordEnd(view, p, end);
    }
    return words;
}

WordRange Words::words(const std::u16string& text) {
    return words(std::u16string_view(text));
}
WordRange Words::words(std::u16string_view text) {
    return {text, true, 0, static_cast<int32_t>(Slice(text).length())};
}
WordRange Words::words(const char16_t* text) {
    if (text == nullptr) {
        throw NullReferenceError();
    }
    return words(std::u16string_view(text));
}
WordRange Words::words(const std::optional<std::u16string>& text) {
    if (!text) {
        throw NullReferenceError();
    }
    return words(std::u16string_view(*text));
}
WordRange Words::words(const std::u16string& text, int32_t start, int32_t length) {
    return {text, true, start, length};
}
WordRange Words::words(std::u16string_view text, int32_t start, int32_t length) {
    return {text, true, start, length};
}
WordRange Words::words(const std::optional<std::u16string>& text, int32_t start, int32_t length) {
    return text ? WordRange(*text, true, start, length) : WordRange({}, false, start, length);
}

WordRange::iterator WordRange::begin() const {
    // An empty stretch reads nothing, so even a view without a text walks to the end at once.
    if (m_length == 0 && m_start >= 0) {
        return {};
    }
    Words::checkStretch(m_text, m_present, m_start, m_length);
    return {m_text, m_start, m_start + m_length};
}

WordRange::iterator::iterator(std::u16string_view text, int32_t start, int32_t end)
    : m_text(text), m_next(start), m_end(end), m_done(false) {
    advance();
}

void WordRange::iterator::advance() {
    int32_t s = m_next;
    if (!Words::wordStart(m_text, s, m_end)) {
        m_done = true;
        m_current = Slice();
        return;
    }
    const int32_t e = Words::wordEnd(m_text, s, m_end);
    m_current = Slice::createUnchecked(m_text, s, e - s);
    m_next = e;
}

WordRange Slice::words() const {
    return {buffer(), hasBuffer(), m_index, m_length};
}

}  // namespace brisk::text
