// BundleInfo: one asset bundle as one installer package carries it (read from the package
// description, never changed afterwards).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/record_access.h"

namespace installer {

class BundleInfo {
public:
    // An absent name or version becomes the empty text; an absent minimum version becomes the
    // version (after that defaulting).
    BundleInfo(std::optional<std::u16string> name, std::optional<std::u16string> version,
               std::optional<std::u16string> minVersion, std::int64_t size);

    const std::u16string& Name() const { return m_name; }
    // Absent only in a record read from a document that left the version out.
    const std::optional<std::u16string>& Version() const { return m_version; }
    const std::optional<std::u16string>& MinVersion() const { return m_minVersion; }
    std::int64_t Size() const { return m_size; }

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;

private:
    friend struct detail::RecordAccess;
    BundleInfo() = default;

    std::u16string m_name;
    std::optional<std::u16string> m_version;
    std::optional<std::u16string> m_minVersion;
    std::int64_t m_size = 0;
};

}  // namespace installer
