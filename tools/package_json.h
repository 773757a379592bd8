// The package description of one installer package, as the installer reads it from its `Package`
// resource: the installer's own InstallerInfo record, written by the records' JSON writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/installer_info.h"
#include "tools/game_description.h"

namespace tools {

// Sizes the description records: each bundle's uncompressed size in the order of the game
// description, and the runtime APK's size.
struct PackageSizes {
    std::vector<std::vector<std::int64_t>> bundleSizes;  // [package][bundle]
    std::int64_t runtimeSize = 0;
};

// The record of the game with `current` as this package.
installer::InstallerInfo packageDescription(const GameDescription& game, std::size_t current,
                                            const PackageSizes& sizes);
// Its UTF-8 JSON, the content of Package.json.
std::string packageDescriptionJson(const GameDescription& game, std::size_t current,
                                   const PackageSizes& sizes);

}  // namespace tools
