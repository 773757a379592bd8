// Builds installer packages from a game description: one directory per installer package holding
// its package description (Package.json), its packaged bundles (StreamingAssets/) and the runtime
// (Runtime.apk).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/desktop/bundle_format.h"
#include "tools/game_description.h"

namespace tools {

struct PackSettings {
    int level = 3;       // zstd compression level of the bundles
    bool force = false;  // replace package directories that already exist
    // Decompressed size of each independent frame of a bundle; 0 packs each bundle as one stream.
    std::uint32_t frameSize = engine::desktop::kDefaultFrameSize;
};

// What the packer is doing: `done` of `total` bytes of the file named by `what`.
struct PackStep {
    std::string what;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
using PackReporter = std::function<void(const PackStep&)>;

// Writes every package under `outputDirectory`, each in the directory named after the package,
// and gives those directories. Each package is built in a staging directory beside its own, and
// all are moved into place once every one is complete, so a failure leaves the output directory
// as it was. Throws PackError (bad
// description, existing package without `force`) or std::system_error (a file that failed).
std::vector<std::filesystem::path> packGame(const GameDescription& game,
                                            const std::filesystem::path& outputDirectory,
                                            const PackSettings& settings = {},
                                            const PackReporter& report = {});

}  // namespace tools
