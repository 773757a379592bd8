// The window front end: draws the installer scene's widget model with Dear ImGui every frame,
// turns clicks, Enter and Escape into presses of the scene's buttons, and can capture a frame.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/installer_scene.h"
#include "hosts/sdl_window.h"
#include "hosts/window_front_end.h"

struct ImFont;

namespace engine {
class Widget;
}

namespace hosts {

class WindowHost final : public WindowScreen {
public:
    // Draws into the window (which outlives the host) and gives the scene the window's text
    // measure and screen size.
    WindowHost(InstallerScene& scene, SdlWindow& window);
    ~WindowHost() override;

    void processInput(engine::Scene& scene) override;
    // What processInput does with one poll of the window's events.
    void deliver(const WindowInput& input);
    void draw(const engine::Scene& scene) override;
    bool wantsFrame() const override;
    void waitForInput(double seconds, engine::FrameWaker& waker) override;

    // A row of text as the last frame drew it, in pixels: where, and the clip it was drawn in.
    struct DrawnRow {
        std::string text;
        std::array<float, 4> rect;  // left, top, right, bottom
        std::array<float, 4> clip;
        std::vector<std::array<float, 2>> glyphs;  // left and right of each one but spaces
    };
    const std::vector<DrawnRow>& drawnRows() const { return m_drawnRows; }

    // The next drawn frame is kept as an image; takeCapture hands it over once.
    void requestCapture() override { m_captureRequested = true; }
    std::optional<Image> takeCapture();
    bool writeCapture(const std::filesystem::path& file) override;

private:
    struct Offset {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Layer {
        const engine::Widget* widget;
        Offset offset;
    };
    void drawLayer(const engine::Widget& widget, Offset offset);
    void drawWidget(const engine::Widget& widget, Offset offset);
    void drawChildren(const engine::Widget& widget, Offset offset);
    void drawScrollArea(const engine::Widget& widget, Offset offset);
    void drawLabel(const engine::Widget& widget, Offset offset);
    void drawButton(const engine::Widget& widget, Offset offset);
    void drawSlider(const engine::Widget& widget, Offset offset);
    static std::vector<std::array<float, 2>> glyphBoxes(ImFont& font, float x, const char* row,
                                                        const char* end);

    InstallerScene& m_scene;
    SdlWindow& m_window;
    std::vector<engine::Button*> focusable() const;
    void moveFocus(int steps);

    engine::WidgetRef<engine::Button> m_clicked;  // pressed during the last draw
    engine::WidgetRef<engine::Button> m_focus;    // moved by Tab, pressed by Enter or Space
    int m_scrollLines = 0;                        // keys for the message, until it is drawn
    int m_scrollPages = 0;
    bool m_captureRequested = false;
    std::optional<Image> m_capture;
    int m_framesAfterInput = 0;    // ImGui settles hover and press states over a few frames
    std::u16string m_windowTitle;  // the scene's title, shown as the window's
    std::vector<Layer> m_layers;   // dimming panels met during this frame's walk
    std::vector<DrawnRow> m_drawnRows;
};

}  // namespace hosts
