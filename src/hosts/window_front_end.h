// The window front end as the app sees it. Its implementation (SDL, with the display and sound
// libraries SDL pulls in, and Dear ImGui) is a module installed beside the app and opened the
// first time a window is wanted, so that a run in the terminal loads none of it.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/renderer.h"

namespace hosts {

class InstallerScene;

struct WindowOptions {
    std::string title = "Game Installer";
    // Logical size of the screen; the window is this times the display's scale.
    int logicalWidth = 400;
    int logicalHeight = 800;
    // Renders into SDL's offscreen video driver with the software renderer (screenshots, tests).
    bool offscreen = false;
    // Logical units to pixels; 0 picks it from the display's density.
    float scale = 0.0f;
};

// No display can show the window: the display server does not answer, or SDL could only offer a
// driver that shows nothing. A front end without a screen can take over.
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One scene drawn in the window every frame, which can keep a frame as an image.
class WindowScreen : public engine::IRenderer {
public:
    // The next drawn frame is kept for writeCapture.
    virtual void requestCapture() = 0;
    // Writes the kept frame as PNG and returns true; false while no frame is kept. Throws
    // std::runtime_error naming the file when it cannot be written.
    virtual bool writeCapture(const std::filesystem::path& file) = 0;
};

// An open window; it outlives the screens it shows.
class WindowFrontEnd {
public:
    virtual ~WindowFrontEnd() = default;
    // Draws the scene, which outlives the screen, in this window.
    virtual std::unique_ptr<WindowScreen> show(InstallerScene& scene) = 0;
};

// Opens a window through the module beside the app. Throws NoDisplayError when no display is
// usable (unless offscreen), std::runtime_error naming the module when it cannot be loaded, and
// for other failures.
std::unique_ptr<WindowFrontEnd> openWindow(const WindowOptions& options);

// The module's entry point, found by this name; it returns a window the caller owns.
using OpenWindowEntry = WindowFrontEnd* (*)(const WindowOptions& options);
inline constexpr const char* kOpenWindowEntry = "gi_open_window";
// The module's file name, beside the app's executable.
inline constexpr const char* kWindowModuleName = "game-installer-window.so";

}  // namespace hosts
