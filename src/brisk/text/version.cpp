#include "brisk/text/version.h"

#include "brisk/text/natural_order.h"

namespace brisk::text {

namespace {

int32_t findDot(std::u16string_view text, int32_t from) noexcept {
    const size_t at = text.find(u'.', static_cast<size_t>(from));
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

constexpr char16_t kZero[] = u"0";

// Walks the parts of a version text one by one, so that comparing two texts reads no further
// than the part where they differ. Gives the same parts as parse.
class PartWalk {
public:
    explicit PartWalk(TextArg text) noexcept
        : m_text(text.data()),
          m_length(static_cast<int32_t>(text.view().size())),
          m_next(text.present() ? 0 : -1) {}

    // The next part (major, minor, then patch); "0" when missing or empty. number tells
    // whether the part is a plain number: digits only, without a leading zero.
    void next(bool last, const char16_t*& part, int32_t& length, bool& number) noexcept {
        const int32_t start = m_next;
        if (start < 0) {
            zeroPart(part, length, number);
            return;
        }
        // Most parts are plain numbers: read the digits first, and look for the dot only when
        // something else follows them.
        int32_t end = start;
        while (end < m_length && detail::isDigit(m_text[end])) {
            ++end;
        }
        number = end > start && m_text[start] != u'0';
        if (end < m_length && !(m_text[end] == u'.' && !last)) {
            number = false;
            const char16_t* dot =
                last ? nullptr
                     : std::char_traits<char16_t>::find(m_text + end,
                                                        static_cast<size_t>(m_length - end), u'.');
            end = dot == nullptr ? m_length : static_cast<int32_t>(dot - m_text);
        }
        m_next = end < m_length ? end + 1 : -1;
        if (start == end) {
            zeroPart(part, length, number);
            return;
        }
        part = m_text + start;
        length = end - start;
    }

private:
    static void zeroPart(const char16_t*& part, int32_t& length, bool& number) noexcept {
        part = kZero;
        length = 1;
        number = false;
    }

    const char16_t* m_text;
    int32_t m_length;
    int32_t m_next;
};

}  // namespace

int Version::compare(TextArg left, TextArg right) noexcept {
    PartWalk l(left);
    PartWalk r(right);
    for (int part = 0; part < 3; ++part) {
        const char16_t* lp = nullptr;
        const char16_t* rp = nullptr;
        int32_t ln = 0;
        int32_t rn = 0;
        bool lNumber = false;
        bool rNumber = false;
        l.next(part == 2, lp, ln, lNumber);
        r.next(part == 2, rp, rn, rNumber);
        // Two plain numbers: the longer is larger, else the first differing digit decides.
        const int result = lNumber && rNumber
                               ? (ln != rn ? ln - rn : detail::compareDigits(lp, rp, ln))
                               : detail::compareOrdinalRuns<true>(lp, 0, ln, rp, 0, rn);
        if (result != 0) {
            return result < 0 ? part - 3 : 3 - part;
        }
    }
    return 0;
}

Slice Version::zero() noexcept {
    return Slice::createUnchecked(std::u16string_view(kZero, 1), 0, 1);
}

Version Version::parseText(TextArg version) noexcept {
    if (!version.present()) {
        return {};
    }
    const int32_t first = findDot(version.view(), 0);
    if (first < 0) {
        return {version, 0, 0};
    }
    const int32_t minorIndex = first + 1;
    const int32_t second = findDot(version.view(), minorIndex);
    return {version, minorIndex, second < 0 ? 0 : second + 1};
}

Slice Version::part(int32_t start, int32_t end) const noexcept {
    if (start == end) {
        return zero();
    }
    return Slice::createUnchecked(m_buffer.view(), start, end - start);
}

Slice Version::major() const noexcept {
    if (!m_buffer.present()) {
        return zero();
    }
    return m_minorIndex != 0 ? part(0, m_minorIndex - 1) : part(0, bufferLength());
}

Slice Version::minor() const noexcept {
    if (m_minorIndex == 0) {
        return zero();
    }
    return m_patchIndex != 0 ? part(m_minorIndex, m_patchIndex - 1)
                             : part(m_minorIndex, bufferLength());
}

Slice Version::patch() const noexcept {
    return m_patchIndex == 0 ? zero() : part(m_patchIndex, bufferLength());
}

int Version::comparePart(int part, const Slice& lPart, const Slice& rPart) noexcept {
    // Parts are views of present texts, inside them by construction.
    const int result = detail::compareOrdinalRuns<true>(lPart.begin(), 0, lPart.length(),
                                                        rPart.begin(), 0, rPart.length());
    if (result < 0) {
        return part - 3;
    }
    return result > 0 ? 3 - part : 0;
}

int Version::CompareTo(const Version& other) const noexcept {
    int result = comparePart(0, major(), other.major());
    if (result == 0) {
        result = comparePart(1, minor(), other.minor());
    }
    if (result == 0) {
        result = comparePart(2, patch(), other.patch());
    }
    return result;
}

}  // namespace brisk::text
