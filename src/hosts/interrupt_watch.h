// Ctrl-C, Ctrl-\, a closed terminal and a polite kill (SIGINT, SIGQUIT, SIGHUP, SIGTERM) become a
// request that the frame loop reads once per frame, so that a run ends in order instead of dying
// mid-write. A second signal ends the process at once, after putting the terminal back.
#pragma once

namespace hosts {

class InterruptWatch {
public:
    // Installs the handlers and forgets earlier requests.
    InterruptWatch();
    // Puts the default handlers back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that asked the run to end, or 0.
    static int requested();
};

}  // namespace hosts
