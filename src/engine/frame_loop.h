// The frame loop: input, one scene frame, drawing; until something asks to quit.
#pragma once

#include <functional>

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

    // Makes each frame last at least `seconds` on the scene's clock, by calling `sleep` with the
    // time left (a real sleep unless given). For hosts without a display's vertical sync; 0, the
    // default, runs frames back to back.
    void setFramePacing(double seconds, std::function<void(double seconds)> sleep = {});

    void quit(int exitCode) { m_scene.quit(exitCode); }
    bool quitRequested() const { return m_scene.quitRequested(); }
    int exitCode() const { return m_scene.exitCode().value_or(0); }

private:
    Scene& m_scene;
    IRenderer& m_renderer;
    double m_frameSeconds = 0.0;
    std::function<void(double)> m_sleep;
};

}  // namespace engine
