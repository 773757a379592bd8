/*
 * Derives sizes and screen boxes from anchors, size delta, pivot and anchored position. Nothing is
 * cached: a query climbs the parent chain to the root, which measures against the scene's screen
 * size, so a change to an ancestor shows at the next call.
 */
#include "engine/rect.h"

#include "engine/scene.h"
#include "engine/widget.h"

namespace engine {

namespace {

float lerp(float from, float to, float t) {
    return from + (to - from) * t;
}

}  // namespace

Vec2 Rect::parentSize() const {
    const Widget* parent = m_owner.parent();
    return parent ? parent->rect().size() : m_owner.scene().screenSize();
}

float Rect::width() const {
    return parentSize().x * (m_anchorMax.x - m_anchorMin.x) + m_sizeDelta.x;
}

float Rect::height() const {
    return parentSize().y * (m_anchorMax.y - m_anchorMin.y) + m_sizeDelta.y;
}

// Solves width() or height() for the size delta: with a parent 800 wide, anchors 0.25 to 0.75 and
// size 500, the delta becomes 500 - 400 = 100.
void Rect::setSizeWithCurrentAnchors(Axis axis, float size) {
    const Vec2 parent = parentSize();
    if (axis == Axis::Horizontal) {
        m_sizeDelta.x = size - parent.x * (m_anchorMax.x - m_anchorMin.x);
    } else {
        m_sizeDelta.y = size - parent.y * (m_anchorMax.y - m_anchorMin.y);
    }
}

Box Rect::screenBox() const {
    const Widget* parent = m_owner.parent();
    const Box outer =
        parent ? parent->rect().screenBox()
               : Box{0.0f, 0.0f, m_owner.scene().screenSize().x, m_owner.scene().screenSize().y};
    const float w = width();
    const float h = height();
    // The pivot sits at the anchors' reference point plus the anchored position.
    const float pivotX = outer.x + outer.width * lerp(m_anchorMin.x, m_anchorMax.x, m_pivot.x) +
                         m_anchoredPosition.x;
    const float pivotY = outer.y + outer.height * lerp(m_anchorMin.y, m_anchorMax.y, m_pivot.y) +
                         m_anchoredPosition.y;
    // Steps back from the pivot to the top-left corner: pivot 0.5 and width 100 put x 50 left of
    // pivotX.
    return {pivotX - m_pivot.x * w, pivotY - m_pivot.y * h, w, h};
}

}  // namespace engine
