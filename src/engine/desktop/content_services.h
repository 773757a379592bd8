// Wires the desktop content services (resources of a package directory, bundle recompression,
// asynchronous file output) into a service registry.
#pragma once

#include <filesystem>

#include "engine/services.h"

namespace engine::desktop {

void addContentServices(Services& services, const std::filesystem::path& packageDirectory);

}  // namespace engine::desktop
