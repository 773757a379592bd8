// Name: a case-insensitive identifier held in lower case with its hash computed once, so that
// names compare and hash before any character is read. QualifiedName adds a lower-case qualifier.
#pragma once

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brisk/text/slice.h"
#include "brisk/text/util.h"

namespace brisk::text {

// A Name owns its text. Three kinds stay distinct: the default name (no text, hash 0), names
// over the empty text such as none (hash 371857150), and ordinary names.
class Name {
public:
    constexpr Name() = default;

    // Lower-cases the text (culture-invariant); an absent text gives the default name.
    static Name from(const std::optional<std::u16string>& value);
    static Name from(std::nullopt_t) { return {}; }
    static Name from(const std::u16string& value) { return fromText(value, false); }
    static Name from(std::u16string_view value) { return fromText(value, false); }
    static Name from(const char16_t* value);
    // An empty view gives none.
    static Name from(const Slice& value);

    // Trusts the caller that the text is already lower case.
    static Name fromLower(const std::optional<std::u16string>& value);
    static Name fromLower(std::nullopt_t) { return {}; }
    static Name fromLower(const std::u16string& value) { return fromText(value, true); }
    static Name fromLower(std::u16string_view value) { return fromText(value, true); }
    static Name fromLower(const char16_t* value);
    static Name fromLower(const Slice& value);

    // The name over the empty text. The makers never copy it, so they work during static
    // initialisation of other files; code running then should not read none itself.
    static const Name none;

    const std::optional<std::u16string>& value() const noexcept { return m_value; }
    bool isNull() const noexcept { return !m_value.has_value(); }
    bool isEmpty() const noexcept { return !m_value || m_value->empty(); }

    int32_t GetHashCode() const noexcept { return m_hashCode; }
    // The text, or the empty text for the default name.
    std::u16string ToString() const { return m_value.value_or(std::u16string()); }
    explicit operator std::optional<std::u16string>() const { return m_value; }

    bool Equals(const Name& other) const noexcept {
        return m_hashCode == other.m_hashCode && m_value == other.m_value;
    }
    bool Equals(const std::any& obj) const noexcept;
    friend bool operator==(const Name& a, const Name& b) noexcept { return a.Equals(b); }

    // Ordinal order of the texts; an absent text sorts first. The hash plays no part.
    int CompareTo(const Name& other) const noexcept;
    // An empty object gives 1; anything but a Name fails with ArgumentError "Object is not a
    // Name" for parameter "obj".
    int CompareTo(const std::any& obj) const;
    friend std::strong_ordering operator<=>(const Name& a, const Name& b) noexcept {
        return a.CompareTo(b) <=> 0;
    }

private:
    constexpr Name(std::optional<std::u16string> value, int32_t hashCode)
        : m_value(std::move(value)), m_hashCode(hashCode) {}
    static Name fromText(std::u16string_view value, bool lower);

    std::optional<std::u16string> m_value;
    int32_t m_hashCode = 0;
};

// A Name with an optional qualifier (its storage), both in lower case; owns its texts.
class QualifiedName {
public:
    QualifiedName() = default;

    // Splits dotted text at its last dot: a.b.c gives storage a.b and name c.
    static QualifiedName create(const Slice& name);
    // Lower-cases storage (absent stays absent) and keeps name.
    static QualifiedName from(TextArg storage, Name name);

    const std::optional<std::u16string>& storage() const noexcept { return m_storage; }
    const Name& name() const noexcept { return m_name; }

    // storage.name, or the name's text alone; absent for an unqualified default name.
    std::optional<std::u16string> ToString() const;

private:
    QualifiedName(std::optional<std::u16string> storage, Name name)
        : m_storage(std::move(storage)), m_name(std::move(name)) {}

    std::optional<std::u16string> m_storage;
    Name m_name;
};

}  // namespace brisk::text

template <>
struct std::hash<brisk::text::Name> {
    size_t operator()(const brisk::text::Name& n) const noexcept {
        return static_cast<size_t>(static_cast<uint32_t>(n.GetHashCode()));
    }
};
