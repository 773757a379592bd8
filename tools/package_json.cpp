/*
 * Turns a game description and its measured sizes into the installer's record, then into JSON
 * text. Packages are converted in description order and matched with their sizes by index alone,
 * so both size tables must keep that order. The current package is picked from the finished list,
 * which also goes into the record whole.
 */
#include "tools/package_json.h"

#include "brisk/text/utf.h"
#include "installer/records_json.h"

namespace tools {
namespace {

using brisk::text::fromUtf8;

installer::PackageInfo packageRecord(const PackageSource& package,
                                     const std::vector<std::int64_t>& sizes) {
    std::vector<installer::BundleInfo> bundles;
    for (std::size_t i = 0; i < package.bundles.size(); ++i) {
        const BundleSource& bundle = package.bundles[i];
        // No minimum version given: the record takes the bundle's version.
        std::optional<std::u16string> minVersion;
        if (!bundle.minVersion.empty()) {
            minVersion = fromUtf8(bundle.minVersion);
        }
        // Throws std::out_of_range when the package has fewer sizes than bundles; sizes past the
        // last bundle are not read.
        bundles.emplace_back(fromUtf8(bundle.name), fromUtf8(bundle.version), minVersion,
                             sizes.at(i));
    }
    // A kind other than Update is recorded as Installer.
    auto type = package.kind == PackageKind::Update ? installer::PackageType::Update
                                                    : installer::PackageType::Installer;
    return installer::PackageInfo(fromUtf8(package.name), std::move(bundles), type);
}

}  // namespace

installer::InstallerInfo packageDescription(const GameDescription& game, std::size_t current,
                                            const PackageSizes& sizes) {
    std::vector<installer::PackageInfo> packages;
    for (std::size_t i = 0; i < game.packages.size(); ++i) {
        packages.push_back(packageRecord(game.packages[i], sizes.bundleSizes.at(i)));
    }
    // With three packages, `current` may be 0 to 2; 3 makes at() throw.
    return installer::InstallerInfo(fromUtf8(game.version), packages.at(current), sizes.runtimeSize,
                                    packages);
}

std::string packageDescriptionJson(const GameDescription& game, std::size_t current,
                                   const PackageSizes& sizes) {
    return installer::toJson(packageDescription(game, current, sizes));
}

}  // namespace tools
