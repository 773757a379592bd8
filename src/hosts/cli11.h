// CLI11 for the hosts. GCC 12 reports a false null dereference inside CLI11's string helpers at
// -O2 (optimiser noise in a header-only library), so its warnings are silenced for its own code.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
