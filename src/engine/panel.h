// A panel: a container that is shown and hidden as a whole, through its own active flag.
#pragma once

#include "engine/widget.h"

namespace engine {

class Panel : public Widget {
public:
    bool shown() const { return activeSelf(); }
    void show() { setActive(true); }
    void hide() { setActive(false); }
};

}  // namespace engine
