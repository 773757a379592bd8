// A widget's rectangle: anchors in its parent, a pivot, a position and a size adjustment, in
// the way of a UI rect transform. Screen coordinates: x grows to the right, y downwards, (0, 0)
// is the top-left corner; anchors and pivot are fractions of the parent's size from its
// top-left corner.
#pragma once

namespace engine {

class Widget;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

enum class Axis { Horizontal, Vertical };

// A rectangle placed on the screen.
struct Box {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Box&, const Box&) = default;
};

// Owned by its widget and never copied away from it; it reads its parent's size through it.
class Rect {
public:
    Rect(const Rect&) = delete;
    Rect& operator=(const Rect&) = delete;

    Vec2 anchorMin() const { return m_anchorMin; }
    Vec2 anchorMax() const { return m_anchorMax; }
    void setAnchors(Vec2 min, Vec2 max) {
        m_anchorMin = min;
        m_anchorMax = max;
    }
    Vec2 pivot() const { return m_pivot; }
    void setPivot(Vec2 pivot) { m_pivot = pivot; }
    // Offset of the pivot from the anchors' reference point.
    Vec2 anchoredPosition() const { return m_anchoredPosition; }
    void setAnchoredPosition(Vec2 position) { m_anchoredPosition = position; }
    // The size beyond the span between the anchors (the whole size when the anchors meet).
    Vec2 sizeDelta() const { return m_sizeDelta; }
    void setSizeDelta(Vec2 delta) { m_sizeDelta = delta; }

    float width() const;
    float height() const;
    Vec2 size() const { return {width(), height()}; }

    // Makes the rectangle `size` long on that axis without moving its anchors.
    void setSizeWithCurrentAnchors(Axis axis, float size);

    // Where the rectangle lies on the screen.
    Box screenBox() const;

private:
    friend class Widget;
    explicit Rect(const Widget& owner) : m_owner(owner) {}
    Vec2 parentSize() const;

    const Widget& m_owner;
    Vec2 m_anchorMin{0.5f, 0.5f};
    Vec2 m_anchorMax{0.5f, 0.5f};
    Vec2 m_pivot{0.5f, 0.5f};
    Vec2 m_anchoredPosition{};
    Vec2 m_sizeDelta{100.0f, 100.0f};
};

}  // namespace engine
