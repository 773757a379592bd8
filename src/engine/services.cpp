#include "engine/services.h"

namespace engine {

Services& services() {
    static Services registry;
    return registry;
}

}  // namespace engine
