// The window host's platform seam: one SDL window with its renderer and a Dear ImGui context,
// sized like a phone in portrait and scaled for the display's density. Nothing outside src/hosts
// includes SDL or ImGui; this class keeps them behind a handful of calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/window_front_end.h"

namespace engine {
class FrameWaker;
}

struct SDL_Window;
struct SDL_Renderer;
struct ImFont;

namespace hosts {

// What the user asked for during the last poll.
struct WindowInput {
    bool any = false;    // some event arrived (a key, the mouse, the window)
    bool quit = false;   // window closed or Escape
    bool enter = false;  // Enter or keypad Enter
    bool space = false;
    int focusMove = 0;    // Tab: +1, Shift+Tab: -1
    int scrollLines = 0;  // arrow keys: down +1, up -1
    int scrollPages = 0;  // Page Down +1, Page Up -1; End and Home go all the way
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // row-major, 4 bytes per pixel
};

// The fonts of the screen, rasterised at the window's scale.
struct WindowFonts {
    ImFont* detail = nullptr;  // 15, regular
    ImFont* body = nullptr;    // 17, regular
    ImFont* button = nullptr;  // 18, bold
    ImFont* large = nullptr;   // 21, bold
    ImFont* title = nullptr;   // 26, bold

    // The font for a label of that logical size: the bold ones for headings.
    ImFont* forSize(float logicalSize) const;
};

class SdlWindow {
public:
    // Throws NoDisplayError when no display is usable (unless offscreen), std::runtime_error for
    // other failures.
    explicit SdlWindow(const WindowOptions& options);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Handles pending events and reports what the user asked for.
    WindowInput poll();
    // Waits up to `seconds` for an event, leaving it for poll(), or for `waker` to be woken.
    void waitForEvent(double seconds, engine::FrameWaker& waker);
    // Starts an ImGui frame; draw with ImGui between this and present().
    void beginFrame();
    // Renders the ImGui frame into the back buffer.
    void render();
    // The pixels of the back buffer: call between render() and present().
    Image readPixels() const;
    // Shows the frame; waits for the display's refresh when vsync is on.
    void present();

    // Logical units to pixels.
    float scale() const { return m_scale; }
    // Size of the drawable area in logical units.
    float logicalWidth() const;
    float logicalHeight() const;
    const WindowFonts& fonts() const { return m_fonts; }
    void setTitle(const std::string& title);
    // present() waits for the display's refresh.
    bool vsync() const;

private:
    void loadFonts();

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    float m_scale = 1.0f;
    WindowFonts m_fonts;
};

// The largest scale at which a window of the options' logical size fits on a screen (with room
// for its frame and the desktop's panels).
float fittingScale(const WindowOptions& options, int screenWidth, int screenHeight);
// One line that says a scale the user gave makes a window larger than the screen, and which
// scale would fit; nothing when it fits.
std::optional<std::string> scaleDoesNotFit(float scale, const WindowOptions& options,
                                           int screenWidth, int screenHeight);

// Writes an image as PNG; throws std::runtime_error naming the file when it cannot.
void writePng(const Image& image, const std::filesystem::path& file);

}  // namespace hosts
