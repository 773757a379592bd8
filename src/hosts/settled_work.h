// A screenshot's run passes on the end of each background step that the app started on the file
// worker, the resource loader or the device's bridge only between frames, and waits there for
// every step started in the frame before: each step then ends in the frame after the one that
// started it, however loaded the machine is, so that what a frame shows depends on the frame
// count alone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

    // A step in the background: `ended` is asked between frames, and once it is true `passOn`
    // shows the end to the app.
    struct Step {
        std::function<bool()> ended;
        std::function<void()> passOn;
    };
    struct Steps {
        std::mutex mutex;
        std::vector<Step> pending;
        void add(Step step);
    };

private:
    std::shared_ptr<Steps> m_steps;
};

}  // namespace hosts
