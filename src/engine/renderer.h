// What a host implements to show the scene and feed it input.
#pragma once

namespace engine {

class Scene;

class IRenderer {
public:
    virtual ~IRenderer() = default;
    // Before each frame: deliver input (clicks, quit requests) to the scene.
    virtual void processInput(Scene& scene) { (void)scene; }
    // After each frame: show the scene as it now is.
    virtual void draw(const Scene& scene) = 0;
};

}  // namespace engine
