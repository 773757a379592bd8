/*
 * Draws the scene's widgets through ImGui and turns window input into button clicks. Each frame,
 * processInput() polls the window and deliver() acts on the result; draw() then walks the widget
 * tree, putting dimming panels aside in m_layers and drawing them afterwards in windows of their
 * own. A mouse press found while drawing waits in m_clicked for the next deliver(), and scroll
 * steps gathered there wait for the next scroll area drawn. Layout is in logical units, drawing in
 * pixels, with the window's scale between them.
 */
#include "hosts/window_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "brisk/text/utf.h"
#include "engine/button.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "engine/text_measure.h"

namespace hosts {
namespace {

// The palette: a dark screen with one accent colour.
constexpr ImU32 kBackgroundTop = IM_COL32(24, 28, 42, 255);
constexpr ImU32 kBackgroundBottom = IM_COL32(12, 14, 22, 255);
constexpr ImU32 kCard = IM_COL32(34, 39, 56, 255);
constexpr ImU32 kCardBorder = IM_COL32(255, 255, 255, 18);
constexpr ImU32 kText = IM_COL32(236, 239, 246, 255);
constexpr ImU32 kAccent = IM_COL32(72, 152, 255, 255);
constexpr ImU32 kAccentHover = IM_COL32(102, 172, 255, 255);
constexpr ImU32 kAccentPressed = IM_COL32(52, 122, 220, 255);
constexpr ImU32 kDisabled = IM_COL32(58, 64, 84, 255);
constexpr ImU32 kDisabledText = IM_COL32(140, 148, 168, 255);
constexpr ImU32 kQuietText = IM_COL32(170, 178, 198, 255);
constexpr ImU32 kQuietBorder = IM_COL32(255, 255, 255, 40);
constexpr ImU32 kQuietHover = IM_COL32(255, 255, 255, 16);
constexpr ImU32 kTrack = IM_COL32(20, 23, 34, 255);
// An alpha of 205 out of 255 lets about a fifth of the screen below show through.
constexpr ImU32 kDim = IM_COL32(6, 8, 14, 205);
constexpr float kCardRounding = 14.0f;
constexpr float kButtonRounding = 12.0f;
// deliver() sets its counter to this on input and takes one off on each quiet call, so
// wantsFrame() holds until the third quiet call.
constexpr int kFramesAfterInput = 3;
constexpr ImGuiWindowFlags kLayerFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;

// Text heights as the window draws them, for the scene's layout.
class ImGuiTextMeasure final : public engine::ITextMeasure {
public:
    // Keeps a reference to the fonts, which must outlive the measure, and a copy of the scale as
    // it is now.
    ImGuiTextMeasure(const WindowFonts& fonts, float scale) : m_fonts(fonts), m_scale(scale) {}

    float height(std::u16string_view visibleText, float fontSize, float wrapWidth) const override {
        // ImGui gives even an empty text the height of one line; here it takes up no room.
        if (visibleText.empty()) {
            return 0.0f;
        }
        const std::string text = brisk::text::toUtf8(visibleText);
        ImFont* font = m_fonts.forSize(fontSize);
        // Measured in pixels and returned in logical units: at scale 2, a wrap width of 180 is
        // measured as 360 pixels, and a height of 48 pixels comes back as 24. The width is kept at
        // 1 or more because ImGui takes a wrap width of 0 as no wrapping.
        const ImVec2 size =
            font->CalcTextSizeA(font->FontSize, 1.0e9f, std::max(1.0f, wrapWidth * m_scale),
                                text.data(), text.data() + text.size());
        return size.y / m_scale;
    }

private:
    const WindowFonts& m_fonts;
    float m_scale;
};

}  // namespace

WindowHost::WindowHost(InstallerScene& scene, SdlWindow& window)
    : m_scene(scene), m_window(window) {
    // ImGui's style belongs to its current context, which must exist by now. Its sizes are in
    // pixels, hence the scale.
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowBorderSize = 0.0f;
    style.ScrollbarSize = 6.0f * m_window.scale();
    style.ScrollbarRounding = 3.0f * m_window.scale();
    style.Colors[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    style.Colors[ImGuiCol_ScrollbarGrab] = ImVec4(1, 1, 1, 0.18f);
    style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    // The scene measures with the same fonts that drawLabel() draws with, so that the heights it
    // lays out match the rows on the screen.
    m_scene.scene().setTextMeasure(
        std::make_shared<ImGuiTextMeasure>(m_window.fonts(), m_window.scale()));
    m_scene.scene().setScreenSize({m_window.logicalWidth(), m_window.logicalHeight()});
}

WindowHost::~WindowHost() = default;

void WindowHost::processInput(engine::Scene& scene) {
    const WindowInput input = m_window.poll();
    // Set after the poll, so that a resize just received reaches the scene before this frame is
    // drawn.
    scene.setScreenSize({m_window.logicalWidth(), m_window.logicalHeight()});
    deliver(input);
}

void WindowHost::deliver(const WindowInput& input) {
    if (input.any) {
        m_framesAfterInput = kFramesAfterInput;
    } else if (m_framesAfterInput > 0) {
        --m_framesAfterInput;
    }
    if (engine::Button* clicked = m_clicked.get()) {
        // Emptied before the click, so that one press is delivered once, whatever click() does.
        m_clicked = {};
        clicked->click();
    }
    moveFocus(input.focusMove);
    // Steps add up here until drawScrollArea() uses them, so none are lost if no scroll area is
    // drawn in between.
    m_scrollLines += input.scrollLines;
    m_scrollPages += input.scrollPages;
    // Asked for again after the click and the focus move, as a click may have changed which
    // buttons can be pressed. A focus on a button that cannot be pressed now counts as none, but
    // is kept in case the button comes back.
    const std::vector<engine::Button*> buttons = focusable();
    engine::Button* focused =
        std::find(buttons.begin(), buttons.end(), m_focus.get()) != buttons.end() ? m_focus.get()
                                                                                  : nullptr;
    // Enter presses the focused button, else the one a person would press now.
    engine::Button* pressed = input.enter   ? (focused ? focused : m_scene.pressableButton())
                              : input.space ? focused
                                            : nullptr;
    if (pressed != nullptr) {
        pressed->click();
    }
    if (input.quit) {
        m_scene.app().ExitButton();
    }
}

void WindowHost::draw(const engine::Scene& scene) {
    if (m_scene.title().text() != m_windowTitle) {
        m_windowTitle = m_scene.title().text();
        m_window.setTitle(brisk::text::toUtf8(m_windowTitle));
    }
    m_window.beginFrame();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("##screen", nullptr, kLayerFlags | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(ImVec2(0.0f, 0.0f), display, kBackgroundTop,
                                                        kBackgroundTop, kBackgroundBottom,
                                                        kBackgroundBottom);
    // Both lists describe one frame only, and the walk that starts at the root fills them anew.
    m_layers.clear();
    m_drawnRows.clear();
    drawWidget(scene.root(), {});
    ImGui::End();
    // A dimming panel goes into a window of its own above the screen, so that it also covers
    // the scrolling areas (child windows, drawn after their parent's own content).
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        // A copy, and a loop by index, because drawLayer() can meet another dimming panel and
        // append it to m_layers, which may move the elements. The new layer is then drawn by this
        // same loop.
        const Layer layer = m_layers[i];
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(display);
        // ImGui tells windows apart by this name, so two layers whose widgets share a name would
        // end up in one window.
        const std::string id = "##layer" + layer.widget->name();
        ImGui::Begin(id.c_str(), nullptr, kLayerFlags);
        drawLayer(*layer.widget, layer.offset);
        ImGui::End();
    }
    m_window.render();
    if (m_captureRequested) {
        m_captureRequested = false;
        // Read between render() and present(), as SDL does not keep the back buffer's content once
        // it has been presented.
        m_capture = m_window.readPixels();
    }
    m_window.present();
}

std::optional<Image> WindowHost::takeCapture() {
    // Hands the image over and leaves none behind, so a second call without a new capture returns
    // nothing.
    return std::exchange(m_capture, std::nullopt);
}

bool WindowHost::writeCapture(const std::filesystem::path& file) {
    // The kept frame is used up here, even if writePng() then throws.
    const std::optional<Image> image = takeCapture();
    if (image) {
        writePng(*image, file);
    }
    return image.has_value();
}

// The buttons that can be pressed now, in the order Tab visits them.
std::vector<engine::Button*> WindowHost::focusable() const {
    std::vector<engine::Button*> buttons;
    for (engine::Button* button :
         {&m_scene.installButton(), &m_scene.requestButton(), &m_scene.exitButton()}) {
        if (button->shown() && button->interactable() && button->activeInHierarchy()) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

void WindowHost::moveFocus(int steps) {
    const std::vector<engine::Button*> buttons = focusable();
    if (steps == 0 || buttons.empty()) {
        return;
    }
    const auto count = static_cast<int>(buttons.size());
    const auto at = std::find(buttons.begin(), buttons.end(), m_focus.get());
    // Without a focus, Tab starts at the first button and Shift+Tab at the last.
    int index =
        at == buttons.end() ? (steps > 0 ? -1 : count) : static_cast<int>(at - buttons.begin());
    // The remainder is taken twice because % keeps the sign in C++. With two buttons and the focus
    // on the first, a step of -1 gives -1 % 2 = -1, then (-1 + 2) % 2 = 1, the last button.
    // Without a focus, a step of +1 gives -1 + 1 = 0, the first.
    index = ((index + steps) % count + count) % count;
    m_focus = *buttons[static_cast<std::size_t>(index)];
}

bool WindowHost::wantsFrame() const {
    // A click still to be delivered needs another frame, as only deliver() carries it out, and so
    // does a capture, which only draw() takes.
    return m_clicked.get() != nullptr || m_captureRequested || m_framesAfterInput > 0;
}

void WindowHost::waitForInput(double seconds, engine::FrameWaker& waker) {
    m_window.waitForEvent(seconds, waker);
}

// Draws a widget and what lies below it; an inactive one hides its whole subtree. The offset is
// the scrolling of the areas around it, in logical units, and is added before scaling.
void WindowHost::drawWidget(const engine::Widget& widget, Offset offset) {
    if (!widget.activeSelf()) {
        return;
    }
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    const ImVec2 min((box.x + offset.x) * s, (box.y + offset.y) * s);
    const ImVec2 max(min.x + box.width * s, min.y + box.height * s);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    switch (m_scene.look(widget)) {
        case Look::Dim:
            // Only noted here: draw() paints the panel and its children later, through
            // drawLayer().
            m_layers.push_back({&widget, offset});
            return;
        case Look::Card:
            drawList->AddRectFilled(min, max, kCard, kCardRounding * s);
            drawList->AddRect(min, max, kCardBorder, kCardRounding * s, 0, 1.0f * s);
            break;
        case Look::ScrollArea:
            // The area draws its children itself, inside its child window, so going on to
            // drawChildren() would draw them twice.
            drawScrollArea(widget, offset);
            return;
        default:
            break;
    }
    // The type decides how the widget is drawn, and the static casts in the functions called here
    // rely on these tests. A card gets here too, after its background, and other types show only
    // their children.
    if (dynamic_cast<const engine::TextLabel*>(&widget) != nullptr) {
        drawLabel(widget, offset);
    } else if (dynamic_cast<const engine::Button*>(&widget) != nullptr) {
        drawButton(widget, offset);
    } else if (dynamic_cast<const engine::Slider*>(&widget) != nullptr) {
        drawSlider(widget, offset);
    }
    drawChildren(widget, offset);
}

void WindowHost::drawLayer(const engine::Widget& widget, Offset offset) {
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    const ImVec2 min((box.x + offset.x) * s, (box.y + offset.y) * s);
    ImGui::GetWindowDrawList()->AddRectFilled(
        min, ImVec2(min.x + box.width * s, min.y + box.height * s), kDim);
    drawChildren(widget, offset);
    // Later siblings lie above the panel: they stay in sight and take clicks.
    const auto& siblings = widget.parent()->children();
    bool after = false;
    for (const auto& sibling : siblings) {
        if (after) {
            drawWidget(*sibling, offset);
        }
        // Updated after the test, so that the panel itself is passed over and drawing starts with
        // the sibling behind it.
        after = after || sibling.get() == &widget;
    }
}

// Children are drawn in order, each above the ones before. A dimming panel and the siblings after
// it go into a layer of their own, drawn above the rest.
void WindowHost::drawChildren(const engine::Widget& widget, Offset offset) {
    for (const auto& child : widget.children()) {
        drawWidget(*child, offset);
        // An inactive panel gets no layer, so nothing else would draw the siblings after it; the
        // loop stops only at an active one.
        if (child->activeSelf() && m_scene.look(*child) == Look::Dim) {
            return;
        }
    }
}

// A clipped, scrolling child window; its content is as tall as its lowest child.
void WindowHost::drawScrollArea(const engine::Widget& widget, Offset offset) {
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    // Starts at the area's own top, so an area without active children has a content height of 0.
    // With the top at 100 and the lowest child ending at 350, the height is 250.
    float contentBottom = box.y;
    for (const auto& child : widget.children()) {
        if (child->activeSelf()) {
            const engine::Box childBox = child->rect().screenBox();
            contentBottom = std::max(contentBottom, childBox.y + childBox.height);
        }
    }
    const float contentHeight = contentBottom - box.y;
    // Whole pixels, rounded outwards: ImGui rounds a window's rectangle down, which at a
    // fractional scale would clip the last pixel row of text that fits exactly.
    const ImVec2 min(std::floor((box.x + offset.x) * s), std::floor((box.y + offset.y) * s));
    const ImVec2 max(std::ceil((box.x + offset.x + box.width) * s),
                     std::ceil((box.y + offset.y + box.height) * s));
    ImGui::SetCursorScreenPos(min);
    const std::string id = "##scroll" + widget.name();
    // Half a unit of tolerance keeps a rounding difference from bringing up a scrollbar for
    // content that fits.
    const bool scrolls = contentHeight > box.height + 0.5f;
    ImGui::BeginChild(id.c_str(), ImVec2(max.x - min.x, max.y - min.y), false,
                      scrolls ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar);
    // Text and shapes put straight into the draw list do not count as content for ImGui; this
    // empty item gives it the height to scroll over. Leaving out the scrollbar's width keeps the
    // content from being wider than the room beside it.
    ImGui::Dummy(ImVec2(box.width * s - ImGui::GetStyle().ScrollbarSize, contentHeight * s));
    if (m_scrollLines != 0 || m_scrollPages != 0) {
        const float line = m_window.fonts().body->FontSize * 1.2f;
        // A page is nine tenths of the area, so that some text stays in sight: 270 of 300 pixels.
        // It is never less than a line.
        const float page = std::max(line, box.height * s * 0.9f);
        const float wanted = ImGui::GetScrollY() + static_cast<float>(m_scrollLines) * line +
                             static_cast<float>(m_scrollPages) * page;
        // ImGui applies a new scroll position at the window's next Begin, so this frame is still
        // drawn at the old one; the frames wanted after an input bring the new one to the screen.
        ImGui::SetScrollY(std::clamp(wanted, 0.0f, ImGui::GetScrollMaxY()));
        // The first area drawn uses up the steps, so one key press does not move several areas.
        m_scrollLines = 0;
        m_scrollPages = 0;
    }
    // ImGui scrolls in pixels, the offset is in logical units: 60 pixels at scale 2 move the
    // children up by 30.
    const float scrollY = ImGui::GetScrollY() / s;
    drawChildren(widget, {offset.x, offset.y - scrollY});
    ImGui::EndChild();
}

void WindowHost::drawLabel(const engine::Widget& widget, Offset offset) {
    const auto& label = static_cast<const engine::TextLabel&>(widget);
    const std::string text = brisk::text::toUtf8(label.visibleText());
    if (text.empty()) {
        return;
    }
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    ImFont* font = m_window.fonts().forSize(label.fontSize());
    const float size = font->FontSize;
    const float wrap = std::max(1.0f, box.width * s);
    const Look look = m_scene.look(widget);
    const ImU32 colour = look == Look::AccentText ? kAccent : kText;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    ImVec2 pos((box.x + offset.x) * s, (box.y + offset.y) * s);
    const bool centred = look == Look::CenteredText || look == Look::AccentText;
    // Row by row, wrapped where ImGui wraps (and the layout measured); a centred label centres
    // every row, also the rows that a long line wraps into.
    std::size_t begin = 0;
    // With <=, a text that ends in a line break still gets its last, empty row.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const char* row = text.data() + begin;
        const char* last = text.data() + end;
        // Runs at least once, so that an empty line also moves the position down by one row.
        do {
            const char* rowEnd = font->CalcWordWrapPositionA(1.0f, row, last, wrap);
            // A column too narrow for even one character would otherwise leave `row` where it is
            // and the loop without an end.
            if (rowEnd == row) {
                rowEnd = last;  // nothing fits: the row as it is
            }
            const char* visibleEnd = rowEnd;
            // Spaces at the end of a row are left out of its width, as they would push a centred
            // row to the left.
            while (visibleEnd > row && visibleEnd[-1] == ' ') {
                --visibleEnd;
            }
            const float width = font->CalcTextSizeA(size, 1.0e9f, 0.0f, row, visibleEnd).x;
            // A row of 180 pixels in a width of 300 starts 60 pixels in; one wider than the label
            // starts at its left edge.
            const float x = centred ? pos.x + std::max(0.0f, (wrap - width) / 2.0f) : pos.x;
            const ImVec2 at(std::round(x), std::round(pos.y));
            drawList->AddText(font, size, at, colour, row, visibleEnd);
            // Records the row in pixels as drawn, with the clip rectangle in force, since a row in
            // a scroll area may lie partly or wholly out of sight.
            m_drawnRows.push_back({std::string(row, visibleEnd),
                                   {at.x, at.y, at.x + width, at.y + size},
                                   {drawList->GetClipRectMin().x, drawList->GetClipRectMin().y,
                                    drawList->GetClipRectMax().x, drawList->GetClipRectMax().y},
                                   glyphBoxes(*font, at.x, row, visibleEnd)});
            pos.y += size;
            row = rowEnd;
            // The spaces at which a line was wrapped belong to neither row, so the next one starts
            // with a word.
            while (row < last && *row == ' ') {
                ++row;
            }
        } while (row < last);
        begin = end + 1;
    }
}

// Where each glyph of a row lies, from the advances ImGui places them by (it does not kern).
std::vector<std::array<float, 2>> WindowHost::glyphBoxes(ImFont& font, float x, const char* row,
                                                         const char* end) {
    std::vector<std::array<float, 2>> boxes;
    const std::u16string text = brisk::text::fromUtf8(std::string_view(row, end));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            ++i;  // beyond ImGui's 16-bit glyphs: drawn as its fallback glyph
        }
        const float advance = font.GetCharAdvance(static_cast<ImWchar>(c));
        // A space moves the position on but gets no box: from x = 10, "a b" with advances of 8, 4
        // and 8 gives 10 to 18 and 22 to 30.
        if (c != u' ') {
            boxes.push_back({x, x + advance});
        }
        x += advance;
    }
    return boxes;
}

void WindowHost::drawButton(const engine::Widget& widget, Offset offset) {
    const auto& button = static_cast<const engine::Button&>(widget);
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    const ImVec2 min((box.x + offset.x) * s, (box.y + offset.y) * s);
    const ImVec2 size(box.width * s, box.height * s);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::SetCursorScreenPos(min);
    const std::string id = "##button" + widget.name();
    const bool enabled = button.interactable();
    bool pressed = false;
    // ImGui asserts that an invisible button has a size. It supplies only the mouse handling,
    // while the look is drawn below; a disabled button still takes the mouse, but its press is
    // dropped.
    if (size.x > 0.0f && size.y > 0.0f) {
        pressed = ImGui::InvisibleButton(id.c_str(), size) && enabled;
    }
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool held = enabled && ImGui::IsItemActive();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    ImU32 textColour = kText;
    if (m_scene.look(widget) == Look::SecondaryButton) {
        if (hovered) {
            drawList->AddRectFilled(min, max, kQuietHover, kButtonRounding * s);
        }
        drawList->AddRect(min, max, kQuietBorder, kButtonRounding * s, 0, 1.0f * s);
        textColour = kQuietText;
    } else {
        // The order matters: a disabled button stays grey under the mouse, and a held one, which
        // is usually hovered as well, shows as pressed.
        const ImU32 fillColour = !button.interactable() ? kDisabled
                                 : held                 ? kAccentPressed
                                 : hovered              ? kAccentHover
                                                        : kAccent;
        drawList->AddRectFilled(min, max, fillColour, kButtonRounding * s);
        textColour = button.interactable() ? kText : kDisabledText;
    }
    if (&button == m_focus.get() && enabled) {
        const float gap = 3.0f * s;
        // The focus ring lies 3 units outside the button, and its corner radius grows by the same
        // 3, so that both curves run in parallel.
        drawList->AddRect(ImVec2(min.x - gap, min.y - gap), ImVec2(max.x + gap, max.y + gap),
                          kAccentHover, (kButtonRounding + 3.0f) * s, 0, 2.0f * s);
    }
    const std::string caption = brisk::text::toUtf8(button.caption());
    ImFont* font = m_window.fonts().button;
    const ImVec2 captionSize = font->CalcTextSizeA(font->FontSize, 1.0e9f, 0.0f, caption.c_str());
    const ImVec2 at(std::round(min.x + (size.x - captionSize.x) / 2.0f),
                    std::round(min.y + (size.y - captionSize.y) / 2.0f));
    drawList->AddText(font, font->FontSize, at, textColour, caption.c_str());
    if (pressed) {
        // The press is delivered with the next frame's input, to the scene's own button.
        for (engine::Button* own :
             {&m_scene.installButton(), &m_scene.requestButton(), &m_scene.exitButton()}) {
            // The widget is const here, so its address is used to find the scene's own button,
            // which can be clicked. A button that is none of these three is drawn, but its press
            // goes nowhere.
            if (own == &button) {
                m_clicked = *own;
            }
        }
    }
}

void WindowHost::drawSlider(const engine::Widget& widget, Offset offset) {
    const auto& slider = static_cast<const engine::Slider&>(widget);
    const float s = m_window.scale();
    const engine::Box box = widget.rect().screenBox();
    const ImVec2 min((box.x + offset.x) * s, (box.y + offset.y) * s);
    const ImVec2 max(min.x + box.width * s, min.y + box.height * s);
    const float range = slider.maxValue() - slider.minValue();
    // An empty or reversed range shows an empty bar instead of dividing by zero, and a value
    // outside the range is held at its nearer end.
    const float fraction =
        range > 0.0f ? std::clamp((slider.value() - slider.minValue()) / range, 0.0f, 1.0f) : 0.0f;
    const float rounding = box.height * s / 2.0f;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(min, max, kTrack, rounding);
    if (fraction > 0.0f) {
        // Never narrower than the bar is high, so that the rounded ends keep their shape: at 1% of
        // a bar of 300 by 10 pixels, the fill is 10 pixels wide, not 3.
        const float fillWidth = std::max(max.y - min.y, (max.x - min.x) * fraction);
        drawList->AddRectFilled(min, ImVec2(min.x + fillWidth, max.y), kAccent, rounding);
    }
}

}  // namespace hosts
