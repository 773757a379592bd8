// What a host implements to show the scene and feed it input.
#pragma once

#include "engine/frame_waker.h"

namespace engine {

class Scene;

class IRenderer {
public:
    virtual ~IRenderer() = default;
    // Before each frame: deliver input (clicks, quit requests) to the scene.
    virtual void processInput(Scene& scene) { (void)scene; }
    // After each frame: show the scene as it now is.
    virtual void draw(const Scene& scene) = 0;
    // The host has something for the next frame (input to deliver, a capture to take), so the
    // frame loop must not idle.
    virtual bool wantsFrame() const { return false; }
    // Waits up to `seconds` between frames, returning early when input arrives or `waker` is
    // woken (the wait watches its descriptor, or sets its hook).
    virtual void waitForInput(double seconds, FrameWaker& waker) { waker.wait(seconds); }
};

}  // namespace engine
