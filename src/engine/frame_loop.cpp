#include "engine/frame_loop.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace engine {

void FrameLoop::setFramePacing(double seconds, std::function<void(double)> sleep) {
    if (!(seconds >= 0.0) || std::isinf(seconds)) {
        throw std::invalid_argument("a frame lasts a finite, non-negative time");
    }
    m_frameSeconds = seconds;
    m_sleep = sleep ? std::move(sleep) : [](double span) {
        std::this_thread::sleep_for(std::chrono::duration<double>(span));
    };
}

bool FrameLoop::runFrame() {
    const IClock& clock = m_scene.scheduler().clock();
    const double began = clock.now();
    m_renderer.processInput(m_scene);
    if (m_scene.quitRequested()) {
        return false;
    }
    m_scene.frame();
    m_renderer.draw(m_scene);
    if (m_scene.quitRequested()) {
        return false;
    }
    const double left = m_frameSeconds - (clock.now() - began);
    if (m_frameSeconds > 0.0 && left > 0.0) {
        m_sleep(left);
    }
    return true;
}

int FrameLoop::run() {
    while (runFrame()) {
    }
    return exitCode();
}

}  // namespace engine
