// The content table of a packaged bundle on disk, for those that work with its frames after the
// bundle's extraction (the manifest, repair).
#pragma once

#include <filesystem>
#include <optional>

#include "engine/desktop/bundle_format.h"

namespace engine::desktop {

// The bundle's table when its format has one with checksums; nullopt for the other formats.
// Throws std::system_error when it cannot be read, std::runtime_error when it is not a packaged
// bundle or its table does not hold together.
std::optional<FrameTable> readContentTable(const std::filesystem::path& bundle);

}  // namespace engine::desktop
