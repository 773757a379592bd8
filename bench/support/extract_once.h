// One extraction, as an install run makes it, for a benchmark that runs itself again in a child
// process to measure a single extraction as a whole.
#pragma once

#include "engine/recompression.h"

namespace bench {

// Extracts `source` into `destination` and gives the recompression result code.
int extractOnce(const char* source, const char* destination, engine::ThreadPriority priority);

}  // namespace bench
