#include "tools/package_json.h"

#include <nlohmann/json.hpp>

namespace tools {
namespace {

using nlohmann::ordered_json;

// Keys and their order follow the installer's records, member by member.
ordered_json bundleJson(const BundleSource& bundle, std::int64_t size) {
    ordered_json json;
    json["m_name"] = bundle.name;
    json["m_version"] = bundle.version;
    json["m_minVersion"] = bundle.minVersion.empty() ? bundle.version : bundle.minVersion;
    json["m_size"] = size;
    return json;
}

ordered_json packageJson(const PackageSource& package, const std::vector<std::int64_t>& sizes) {
    ordered_json json;
    json["m_type"] = static_cast<int>(package.kind);
    json["m_name"] = package.name;
    ordered_json bundles = ordered_json::array();
    for (std::size_t i = 0; i < package.bundles.size(); ++i) {
        bundles.push_back(bundleJson(package.bundles[i], sizes.at(i)));
    }
    json["m_bundles"] = std::move(bundles);
    return json;
}

}  // namespace

std::string packageDescriptionJson(const GameDescription& game, std::size_t current,
                                   const PackageSizes& sizes) {
    ordered_json json;
    json["m_version"] = game.version;
    ordered_json packages = ordered_json::array();
    for (std::size_t i = 0; i < game.packages.size(); ++i) {
        packages.push_back(packageJson(game.packages[i], sizes.bundleSizes.at(i)));
    }
    json["m_installerPackages"] = std::move(packages);
    json["m_currentPackage"] =
        packageJson(game.packages.at(current), sizes.bundleSizes.at(current));
    json["m_runtimeSize"] = sizes.runtimeSize;
    return json.dump();
}

}  // namespace tools
