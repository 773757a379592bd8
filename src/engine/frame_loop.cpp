#include "engine/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

void FrameLoop::setFramePacing(double frameSeconds, double idleSeconds) {
    const auto valid = [](double seconds) { return seconds >= 0.0 && std::isfinite(seconds); };
    if (!valid(frameSeconds) || !valid(idleSeconds) || idleSeconds < frameSeconds) {
        throw std::invalid_argument(
            "frame pacing: a frame lasts a finite, non-negative time, an idle wait at least as "
            "long");
    }
    m_frameSeconds = frameSeconds;
    m_idleSeconds = idleSeconds;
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
    const double left = nextFrameAt(began) - clock.now();
    if (left > 0.0) {
        m_renderer.waitForInput(left);
    }
    return true;
}

double FrameLoop::nextFrameAt(double began) const {
    const double earliest = began + m_frameSeconds;
    if (m_renderer.wantsFrame()) {
        return earliest;
    }
    const double latest = began + m_idleSeconds;
    const double wake = m_scene.scheduler().nextWake().value_or(latest);
    return std::clamp(wake, earliest, latest);
}

int FrameLoop::run() {
    while (runFrame()) {
    }
    return exitCode();
}

}  // namespace engine
