/*
 * Fills a BundleInfo from optional fields; the minimum version reads m_version, so that member
 * must stay declared, and thus initialised, before it.
 */
#include "installer/bundle_info.h"

#include <utility>

namespace installer {

BundleInfo::BundleInfo(std::optional<std::u16string> name, std::optional<std::u16string> version,
                       std::optional<std::u16string> minVersion, std::int64_t size)
    : m_name(std::move(name).value_or(u"")),
      m_version(std::move(version).value_or(u"")),
      m_minVersion(minVersion ? std::move(minVersion) : m_version),
      m_size(size) {}

}  // namespace installer
