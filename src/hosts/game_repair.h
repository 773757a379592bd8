// Mends an installed game from an installer package: of each damaged file that the package
// carries at the content the manifest gives, only the damaged frames are rewritten where the file
// has the right size, else the whole file is extracted beside it, checked, synced and renamed over
// it. Intact files and the record are never written. A kill at any moment leaves each file as it
// was or mended: a frame is written only with bytes checked against the manifest, so each byte
// of the file is either its old value or its right one, and a whole file is replaced in one rename.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/game_verifier.h"

namespace hosts {

// Mends what `check` found damaged from the package directory; gives one line per file saying
// what was done, or why not (not carried, and then by which packages; another content).
std::vector<std::string> repairGame(const std::filesystem::path& gameDirectory,
                                    const GameCheck& check, const std::filesystem::path& package);

}  // namespace hosts
