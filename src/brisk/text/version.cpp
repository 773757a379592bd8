#include "brisk/text/version.h"

#include "brisk/text/alphanumeric.h"

namespace brisk::text {

namespace {

int32_t findDot(std::u16string_view text, int32_t from) noexcept {
    const size_t at = text.find(u'.', static_cast<size_t>(from));
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace

Slice Version::zero() noexcept {
    static constexpr char16_t kZero[] = u"0";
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
    // Both parts are whole views of present texts, so the comparison cannot fail.
    const int result =
        Alphanumeric::compare(lPart.buffer(), lPart.index(), lPart.length(), rPart.buffer(),
                              rPart.index(), rPart.length(), StringComparison::OrdinalIgnoreCase);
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
