// Helpers for the engine core tests: an event trace and a guard that notes its destruction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/services.h"

namespace engine {

struct Trace {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
};

// Adds "~name" when destroyed, so tests see when a routine's locals go.
struct Guard {
    Trace& trace;
    std::string name;
    ~Guard() { trace.add("~" + name); }
};

inline Services testServices(std::shared_ptr<IClock> clock, std::shared_ptr<ExceptionLog> log) {
    Services registry;
    registry.clock = std::move(clock);
    registry.log = std::move(log);
    return registry;
}

}  // namespace engine
