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

    void quit(int exitCode) { m_scene.quit(exitCode); }
    bool quitRequested() const { return m_scene.quitRequested(); }
    int exitCode() const { return m_scene.exitCode().value_or(0); }

private:
    Scene& m_scene;
    IRenderer& m_renderer;
};

}  // namespace engine
