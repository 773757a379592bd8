// What the front-end tests run the installer on: its process-wide state reset, as in a new
// process, and services that give it a capturing log and no bridge, so that every start-up
// routine ends at once with the permission error.
#pragma once

#include "engine/log.h"
#include "engine/services.h"
#include "installer/process_state.h"

namespace hosts {

inline engine::Services freshServicesWithoutBridge() {
    installer::resetProcessState();
    engine::Services services;
    services.log = engine::ExceptionLog::capturing();
    return services;
}

}  // namespace hosts
