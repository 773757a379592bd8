/*
 * Builds a package description from values in memory, moving the passed texts and lists into the
 * members.
 */
#include "installer/installer_info.h"

#include <utility>

namespace installer {

// Here m_version ends up holding a value even for nullopt, whereas the private default constructor
// leaves it unset.
InstallerInfo::InstallerInfo(std::optional<std::u16string> version,
                             std::optional<PackageInfo> currentPackage, std::int64_t runtimeSize,
                             std::vector<PackageInfo> installerPackages)
    : m_version(std::move(version).value_or(u"")),
      m_installerPackages(std::move(installerPackages)),
      m_currentPackage(currentPackage ? std::move(*currentPackage)
                                      : PackageInfo(u"", {}, PackageType::Installer)),
      m_runtimeSize(runtimeSize) {}

}  // namespace installer
