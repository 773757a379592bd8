/*
 * Runs input, scene and drawing in that order, then works out on the scene's clock when the next
 * frame is due. frame() sets m_began and clears the pending wake, and nextFrameAt() reads both, so
 * each wait belongs to the frame just run.
 */
#include "engine/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/services.h"

namespace engine {

FrameLoop::FrameLoop(Scene& scene, IRenderer& renderer)
    : m_scene(scene),
      m_renderer(renderer),
      m_waker(services().waker ? services().waker : std::make_shared<FrameWaker>()) {}

void FrameLoop::setFramePacing(double frameSeconds, double idleSeconds) {
    // NaN fails the first comparison and infinity the second. The order check below keeps the
    // bounds of std::clamp in nextFrameAt() valid.
    const auto valid = [](double seconds) { return seconds >= 0.0 && std::isfinite(seconds); };
    if (!valid(frameSeconds) || !valid(idleSeconds) || idleSeconds < frameSeconds) {
        throw std::invalid_argument(
            "frame pacing: a frame lasts a finite, non-negative time, an idle wait at least as "
            "long");
    }
    m_frameSeconds = frameSeconds;
    m_idleSeconds = idleSeconds;
}

bool FrameLoop::frame() {
    m_began = m_scene.scheduler().clock().now();
    // Taken before the frame: what completes during it wakes the wait that follows.
    m_waker->takeWake();
    m_renderer.processInput(m_scene);
    if (m_scene.quitRequested()) {
        return false;
    }
    m_scene.frame();
    m_renderer.draw(m_scene);
    return !m_scene.quitRequested();
}

void FrameLoop::waitForNextFrame() {
    const double left = nextFrameAt() - m_scene.scheduler().clock().now();
    if (left > 0.0) {
        m_renderer.waitForInput(left, *m_waker);
    }
}

bool FrameLoop::runFrame() {
    if (!frame()) {
        return false;
    }
    waitForNextFrame();
    return true;
}

double FrameLoop::nextFrameAt() const {
    if (m_waker->woken()) {
        // This time has already passed, so waitForNextFrame() does not wait.
        return m_began;  // work completed: the routines waiting for it go on now
    }
    const double earliest = m_began + m_frameSeconds;
    if (m_renderer.wantsFrame()) {
        return earliest;
    }
    const double latest = m_began + m_idleSeconds;
    const double wake = m_scene.scheduler().nextWake().value_or(latest);
    // With a frame begun at 10.0, frameSeconds 0.02 and idleSeconds 0.5, a routine due at 10.2
    // gives 10.2, one at 10.9 gives 10.5.
    return std::clamp(wake, earliest, latest);
}

int FrameLoop::run() {
    while (runFrame()) {
    }
    return exitCode();
}

}  // namespace engine
