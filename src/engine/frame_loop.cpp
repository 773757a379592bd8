#include "engine/frame_loop.h"

namespace engine {

bool FrameLoop::runFrame() {
    m_renderer.processInput(m_scene);
    if (m_scene.quitRequested()) {
        return false;
    }
    m_scene.frame();
    m_renderer.draw(m_scene);
    return !m_scene.quitRequested();
}

int FrameLoop::run() {
    while (runFrame()) {
    }
    return exitCode();
}

}  // namespace engine
