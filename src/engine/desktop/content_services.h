// Wires the desktop content services (resources of a package directory, bundle recompression,
// asynchronous file output) into a service registry, each waking the registry's frame waker
// (made here when there is none) as its background work completes.
#pragma once

#include <filesystem>

#include "engine/services.h"

namespace engine::desktop {

void addContentServices(Services& services, const std::filesystem::path& packageDirectory);

}  // namespace engine::desktop
