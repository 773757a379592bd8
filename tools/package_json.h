// The package description of one installer package, as the installer reads it from its `Package`
// resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_description.h"

namespace tools {

// Sizes the description records: each bundle's uncompressed size in the order of the game
// description, and the runtime APK's size.
struct PackageSizes {
    std::vector<std::vector<std::int64_t>> bundleSizes;  // [package][bundle]
    std::int64_t runtimeSize = 0;
};

// The UTF-8 JSON of the package description with `current` as this package.
std::string packageDescriptionJson(const GameDescription& game, std::size_t current,
                                   const PackageSizes& sizes);

}  // namespace tools
