// InstallerInfo: the package description, the contents of the text resource "Package". Read
// once per load and never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer/package_info.h"
#include "installer/record_access.h"

namespace installer {

class InstallerInfo {
public:
    // An absent version becomes the empty text; an absent current package becomes an empty
    // package of type Installer.
    InstallerInfo(std::optional<std::u16string> version, std::optional<PackageInfo> currentPackage,
                  std::int64_t runtimeSize, std::vector<PackageInfo> installerPackages);

    // The game (runtime) version this package installs; absent only when read from a document
    // that left it out.
    const std::optional<std::u16string>& Version() const { return m_version; }
    // Every installer package of the game: sizes, minimum versions and carrying packages of the
    // bundles come from this list only.
    std::span<const PackageInfo> InstallerPackages() const { return m_installerPackages; }
    // This package: its name, its type and the bundles it can extract.
    const PackageInfo& CurrentPackage() const { return m_currentPackage; }
    std::int64_t RuntimeSize() const { return m_runtimeSize; }

    friend bool operator==(const InstallerInfo&, const InstallerInfo&) = default;

private:
    friend struct detail::RecordAccess;
    InstallerInfo() = default;

    std::optional<std::u16string> m_version;
    std::vector<PackageInfo> m_installerPackages;
    PackageInfo m_currentPackage{u"", {}, PackageType::Installer};
    std::int64_t m_runtimeSize = 0;
};

}  // namespace installer
