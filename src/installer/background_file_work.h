// File work that waits on the disk (syncs, a file replaced whole) run on the engine's file worker,
// so that no frame waits on it; the routine that awaits it goes on only once it has finished.
#pragma once

#include <functional>

#include "engine/routine.h"

namespace installer {

// Ends once `operation` has run on a background thread, raising the error it raised.
engine::Routine runInBackground(std::function<void()> operation);

}  // namespace installer
