// PackageInfo and PackageType: one installer package of the game and the kind of package it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer/bundle_info.h"
#include "installer/record_access.h"

namespace installer {

// Stored in the documents as a 32-bit integer.
enum class PackageType : std::int32_t {
    Installer = 0,  // installs the game or part of it
    Update = 1,     // updates an installed game
};

class PackageInfo {
public:
    // An absent name becomes the empty text; the bundles are copied into a list of its own.
    PackageInfo(std::optional<std::u16string> name, std::vector<BundleInfo> bundles,
                PackageType type);

    PackageType Type() const { return m_type; }
    const std::u16string& Name() const { return m_name; }
    // A read-only view of the package's own list, in order.
    std::span<const BundleInfo> Bundles() const { return m_bundles; }

    friend bool operator==(const PackageInfo&, const PackageInfo&) = default;

private:
    friend struct detail::RecordAccess;
    PackageInfo() = default;

    PackageType m_type = PackageType::Installer;
    std::u16string m_name;
    std::vector<BundleInfo> m_bundles;
};

}  // namespace installer
