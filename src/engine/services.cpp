#include "engine/services.h"

#include "brisk/text/util.h"
#include "engine/log.h"

namespace engine {

namespace {

void logTextLibraryError(const std::exception& error) {
    logException(error);
}

}  // namespace

Services& services() {
    // The text library sits below the engine and cannot reach its log; it is handed the log the
    // first time anything asks for the registry, which every host and test does at start-up.
    static Services registry = [] {
        brisk::text::Util::setExceptionSink(&logTextLibraryError);
        return Services{};
    }();
    return registry;
}

}  // namespace engine
