// The frame loop: input, one scene frame, drawing; until something asks to quit.
#pragma once

#include <memory>

#include "engine/frame_waker.h"
#include "engine/renderer.h"
#include "engine/scene.h"

namespace engine {

class FrameLoop {
public:
    // Waits between frames on the registry's waker (services().waker), so that the background
    // work that wakes it cuts the wait short; on a waker of its own when none is registered.
    FrameLoop(Scene& scene, IRenderer& renderer);

    // Runs frames until quit is asked for and returns the exit code.
    int run();
    // Runs one frame and waits for the next one to be due; false once quit has been asked for
    // (no frame is run then, and nothing waited for).
    bool runFrame();
    // The two halves of runFrame, for a host that looks at each frame before the wait: the
    // frame (false once quit has been asked for), then the wait for the next frame.
    bool frame();
    void waitForNextFrame();

    // Paces frames on the scene's clock, waiting through the renderer (so input cuts a wait
    // short). A frame lasts at least `frameSeconds`. While neither a routine nor the renderer
    // wants the next frame, the loop waits until the earliest routine's wait is over, at most
    // `idleSeconds` after the frame began: an idle screen costs almost nothing. A wake
    // (FrameWaker) makes the next frame due at once, however the frames are paced. 0 and 0, the
    // default, run frames back to back.
    void setFramePacing(double frameSeconds, double idleSeconds);

    void quit(int exitCode) { m_scene.quit(exitCode); }
    bool quitRequested() const { return m_scene.quitRequested(); }
    int exitCode() const { return m_scene.exitCode().value_or(0); }

private:
    double nextFrameAt() const;

    Scene& m_scene;
    IRenderer& m_renderer;
    std::shared_ptr<FrameWaker> m_waker;
    double m_frameSeconds = 0.0;
    double m_idleSeconds = 0.0;
    double m_began = 0.0;  // when the last frame began, on the scene's clock
};

}  // namespace engine
