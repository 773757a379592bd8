/*
 * Builds names from the various text types and orders, splits and joins them. The makers
 * lower-case first and hash afterwards, so texts that differ only in case end up with equal text
 * and equal hash. QualifiedName relies on those makers for its name part and lower-cases its
 * storage separately.
 */
#include "brisk/text/name.h"

#include "brisk/text/errors.h"
#include "brisk/text/unicode.h"

namespace brisk::text {

// Makers build empty names themselves rather than copy none, so none is safe to initialise late.
const Name Name::none = Name(std::u16string(), Util::hashCode(u""));

Name Name::fromText(std::u16string_view value, bool lower) {
    std::u16string text = lower ? std::u16string(value) : toLowerInvariant(value);
    const int32_t hash = Util::hashCode(text);
    return {std::move(text), hash};
}

Name Name::from(const std::optional<std::u16string>& value) {
    return value ? fromText(*value, false) : Name();
}

Name Name::from(const char16_t* value) {
    return value == nullptr ? Name() : fromText(value, false);
}

Name Name::from(const Slice& value) {
    // The test is on length alone, so a view that has no text at all also becomes a name over the
    // empty text, unlike a null pointer or an empty optional, which give the default name.
    if (value.length() == 0) {
        return {std::u16string(), Util::hashCode(u"")};
    }
    std::u16string text = value.lowerCase();
    const int32_t hash = Util::hashCode(text);
    return {std::move(text), hash};
}

Name Name::fromLower(const std::optional<std::u16string>& value) {
    return value ? fromText(*value, true) : Name();
}

Name Name::fromLower(const char16_t* value) {
    return value == nullptr ? Name() : fromText(value, true);
}

Name Name::fromLower(const Slice& value) {
    if (value.length() == 0) {
        return {std::u16string(), Util::hashCode(u"")};
    }
    // The hash comes from the view itself. It has to agree with Util::hashCode for the same text,
    // because Equals rejects names whose hashes differ before it looks at the text.
    return {value.ToString(), value.GetHashCode()};
}

bool Name::Equals(const std::any& obj) const noexcept {
    const auto* other = std::any_cast<Name>(&obj);
    return other != nullptr && Equals(*other);
}

int Name::CompareTo(const Name& other) const noexcept {
    if (!m_value || !other.m_value) {
        // The flags subtract as 0 or 1: absent against present gives -1, the reverse 1, and two
        // absent texts 0.
        return m_value.has_value() - other.m_value.has_value();
    }
    return Slice::compare(Slice(*m_value), Slice(*other.m_value), false);
}

int Name::CompareTo(const std::any& obj) const {
    if (!obj.has_value()) {
        return 1;
    }
    const auto* other = std::any_cast<Name>(&obj);
    if (other == nullptr) {
        throw ArgumentError("Object is not a Name", "obj");
    }
    return CompareTo(*other);
}

QualifiedName QualifiedName::create(const Slice& name) {
    const int32_t dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {std::nullopt, Name::from(name)};
    }
    // For a.b.c the dot is at 3, so segment(3) is a.b and slice(4) is c. For .c the storage is
    // present but empty, which ToString turns back into .c.
    return {name.segment(dot).lowerCase(), Name::from(name.slice(dot + 1))};
}

QualifiedName QualifiedName::from(TextArg storage, Name name) {
    std::optional<std::u16string> lowered;
    if (storage.present()) {
        lowered = toLowerInvariant(storage.view());
    }
    return {std::move(lowered), std::move(name)};
}

std::optional<std::u16string> QualifiedName::ToString() const {
    if (!m_storage) {
        return m_name.value();
    }
    std::u16string text = *m_storage;
    text += u'.';
    if (m_name.value()) {
        text += *m_name.value();
    }
    return text;
}

}  // namespace brisk::text
