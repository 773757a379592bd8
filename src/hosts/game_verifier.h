// Verifies an installed game with no package at hand: every file that the installed-game record
// names (the runtime and each bundle) is read back and checked frame by frame against the
// manifest beside the record.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/desktop/content_check.h"
#include "engine/frame_manifest.h"

namespace hosts {

struct GameCheck {
    // Files of the game (relative names) that the record names, in its order.
    std::vector<std::string> files;
    // The manifest as read; nullopt when it is missing or damaged, which `manifestProblem` says.
    std::optional<engine::FrameManifest> manifest;
    std::optional<std::string> manifestProblem;
    // Files that the manifest does not list; they cannot be checked.
    std::vector<std::string> unlisted;
    std::vector<engine::desktop::FileDamage> damages;
    std::uint64_t bytes = 0;  // checked

    bool intact() const { return !manifestProblem && unlisted.empty() && damages.empty(); }
    // One line per problem, then the summary.
    std::vector<std::string> report() const;
};

// Reads the record and the manifest of `gameDirectory` and checks the files. Throws
// std::runtime_error when there is no readable record. `checked` counts the bytes read so far.
GameCheck checkGame(const std::filesystem::path& gameDirectory,
                    std::atomic<std::uint64_t>& checked);

}  // namespace hosts
