// Version: a version text split at its first two dots into major, minor and patch parts, compared
// part by part in natural order, ignoring case. Missing or empty parts count as "0".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brisk/text/pointer_attribute.h"
#include "brisk/text/slice.h"

namespace brisk::text {

// A Version borrows its text like a Slice: it records two indices into a text owned by someone
// else, which must outlive it; parse of a temporary string is deleted. The static compare
// functions parse their arguments only for the length of the call, so they take any text.
class BRISK_GSL_POINTER Version {
public:
    // The version "0": no text.
    constexpr Version() noexcept = default;

    static Version parse(const std::u16string& version) { return parseText(version); }
    static Version parse(const std::optional<std::u16string>& version) {
        return parseText(version);
    }
    static Version parse(std::u16string_view version) { return parseText(version); }
    static Version parse(const char16_t* version) { return parseText(version); }
    static Version parse(const Slice& version) { return parseText(version); }
    static Version parse(std::u16string&&) = delete;
    static Version parse(std::optional<std::u16string>&&) = delete;

    // The part "0" that stands for every missing or empty part.
    static Slice zero() noexcept;

    Slice major() const noexcept;
    Slice minor() const noexcept;
    // Everything behind the second dot, further dots included.
    Slice patch() const noexcept;

    // -3/3 when the major parts differ, -2/2 for minor, -1/1 for patch, 0 when equal; negative
    // when this version is older.
    int CompareTo(const Version& other) const noexcept;
    int CompareTo(TextArg other) const noexcept { return CompareTo(parseText(other)); }
    bool Equals(const Version& other) const noexcept { return CompareTo(other) == 0; }
    bool Equals(TextArg other) const noexcept { return CompareTo(other) == 0; }
    friend bool operator==(const Version& a, const Version& b) noexcept { return a.Equals(b); }
    friend std::strong_ordering operator<=>(const Version& a, const Version& b) noexcept {
        return a.CompareTo(b) <=> 0;
    }

    // An absent or empty text is the version "0".
    static int compare(TextArg left, TextArg right) noexcept;
    static int compare(const Version& left, TextArg right) noexcept {
        return left.CompareTo(right);
    }
    static int compare(const Version& left, const Version& right) noexcept {
        return left.CompareTo(right);
    }

private:
    Version(TextArg buffer, int32_t minorIndex, int32_t patchIndex) noexcept
        : m_buffer(buffer), m_minorIndex(minorIndex), m_patchIndex(patchIndex) {}

    static Version parseText(TextArg version) noexcept;
    Slice part(int32_t start, int32_t end) const noexcept;
    int32_t bufferLength() const noexcept { return static_cast<int32_t>(m_buffer.view().size()); }
    static int comparePart(int part, const Slice& lPart, const Slice& rPart) noexcept;

    TextArg m_buffer{std::nullopt};
    int32_t m_minorIndex = 0;
    int32_t m_patchIndex = 0;
};

}  // namespace brisk::text
