/*
 * Builds a package from its parts, moving the passed name and bundle list into it.
 */
#include "installer/package_info.h"

#include <utility>

namespace installer {

PackageInfo::PackageInfo(std::optional<std::u16string> name, std::vector<BundleInfo> bundles,
                         PackageType type)
    : m_type(type), m_name(std::move(name).value_or(u"")), m_bundles(std::move(bundles)) {}

}  // namespace installer
