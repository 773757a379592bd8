// The frame loop: input, one scene frame, drawing; until something asks to quit.
#pragma once

#include "engine/renderer.h"
#include "engine/scene.h"

namespace engine {

class FrameLoop {
public:
    FrameLoop(Scene& scene, IRenderer& renderer) : m_scene(scene), m_renderer(renderer) {}

    // Runs frames until quit is asked for and returns the exit code.
    int run();
    // Runs one frame; false once quit has been asked for (no frame is run then).
    bool runFrame();

    // Paces frames on the scene's clock, waiting through the renderer (so input cuts a wait
    // short). A frame lasts at least `frameSeconds`. While neither a routine nor the renderer
    // wants the next frame, the loop waits until the earliest routine's wait is over, at most
    // `idleSeconds` after the frame began: an idle screen costs almost nothing. 0 and 0, the
    // default, run frames back to back.
    void setFramePacing(double frameSeconds, double idleSeconds);

    void quit(int exitCode) { m_scene.quit(exitCode); }
    bool quitRequested() const { return m_scene.quitRequested(); }
    int exitCode() const { return m_scene.exitCode().value_or(0); }

private:
    double nextFrameAt(double began) const;

    Scene& m_scene;
    IRenderer& m_renderer;
    double m_frameSeconds = 0.0;
    double m_idleSeconds = 0.0;
};

}  // namespace engine
