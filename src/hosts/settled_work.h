// A screenshot's run passes on the end of each background step that the app started on the file
// worker, the resource loader or the device's bridge only between frames, and waits there for
// every step started in the frame before: each step then ends in the frame after the one that
// started it, however loaded the machine is, so that what a frame shows depends on the frame
// count alone.
#pragma once

#include <memory>

#include "engine/services.h"

namespace hosts {

class SettledWork {
public:
    SettledWork();

    // Puts followers before the services' file writer, resources and Java interop. A Runnable
    // handed to the bridge is waited for only when `answers` says the device runs it.
    void follow(engine::Services& services, bool answers);
    // Waits until every step followed so far has ended (a stuck one at most a while), then
    // passes their ends on to the app.
    void settle();

    // The background steps not yet passed on, shared with the services that follow them.
    struct Steps;

private:
    std::shared_ptr<Steps> m_steps;
};

}  // namespace hosts
