/*
 * Builds, lays out and tears down the widget tree. A widget owns its children and components,
 * while the scene keeps plain pointers to the components for its frame passes. Removal has two
 * stages: destroy marks a whole subtree at once, and the scene's purge later in the frame deletes
 * it, so lookups and layout skip marked widgets in between.
 */
#include "engine/widget.h"

#include <algorithm>
#include <stdexcept>

#include "engine/component.h"
#include "engine/scene.h"

namespace engine {

Widget::Widget() : m_rect(*this) {}

Widget::~Widget() = default;

void Widget::adopt(std::unique_ptr<Widget> child, std::string name) {
    if (destroyed()) {
        throw std::logic_error("cannot add a child to a destroyed widget");
    }
    // The parent and scene are set only here, so a widget's constructor cannot use either.
    child->m_name = std::move(name);
    child->m_parent = this;
    child->m_scene = m_scene;
    m_children.push_back(std::move(child));
}

void Widget::attach(std::unique_ptr<Component> component) {
    if (destroyed()) {
        throw std::logic_error("cannot add a component to a destroyed widget");
    }
    component->m_widget = this;
    m_scene->registerComponent(*component);
    m_components.push_back(std::move(component));
}

// Only the first live child that matches the head is followed: if two children are named "A",
// "A/B" is looked up in the first alone, even when only the second has a "B".
Widget* Widget::find(std::string_view path) const {
    const auto slash = path.find('/');
    const auto head = path.substr(0, slash);
    for (const auto& child : m_children) {
        if (child->m_name == head && !child->destroyed()) {
            return slash == std::string_view::npos ? child.get()
                                                   : child->find(path.substr(slash + 1));
        }
    }
    return nullptr;
}

bool Widget::activeInHierarchy() const {
    for (const Widget* widget = this; widget; widget = widget->m_parent) {
        if (!widget->m_active) {
            return false;
        }
    }
    return true;
}

std::optional<float> Widget::preferredHeight() const {
    return m_preferredHeight ? m_preferredHeight : contentHeight();
}

std::optional<float> Widget::contentHeight() const {
    if (!m_layout) {
        return std::nullopt;
    }
    // Padding 10, spacing 5 and two children of 20 and 30 give 20 + 50 + 5 = 75. Hidden and
    // destroyed children take neither height nor a gap, as in layout.
    float total = 2.0f * m_layout->padding;
    int placed = 0;
    for (const auto& child : m_children) {
        if (child->m_active && !child->destroyed()) {
            total += layoutHeight(*child);
            ++placed;
        }
    }
    if (placed > 1) {
        total += static_cast<float>(placed - 1) * m_layout->spacing;
    }
    return total;
}

float Widget::layoutHeight(const Widget& child) const {
    return child.preferredHeight().value_or(child.m_rect.height());
}

void Widget::layout() {
    // The widget's own height is settled first and the children are laid out last, because
    // stacking overwrites their rectangles and their own passes must start from the new ones.
    if (m_fitHeight) {
        if (auto height = preferredHeight()) {
            m_rect.setSizeWithCurrentAnchors(Axis::Vertical, *height);
        }
    }
    if (m_layout) {
        float y = m_layout->padding;
        for (const auto& child : m_children) {
            if (!child->m_active || child->destroyed()) {
                continue;
            }
            const float height = layoutHeight(*child);
            Rect& rect = child->m_rect;
            rect.setAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
            rect.setPivot({0.5f, 0.0f});
            rect.setAnchoredPosition({0.0f, y});
            // The horizontal anchors span the parent, so the width is given as a difference from
            // it: padding 10 makes the child 20 narrower.
            rect.setSizeDelta({-2.0f * m_layout->padding, height});
            y += height + m_layout->spacing;
        }
    }
    for (const auto& child : m_children) {
        if (child->m_active && !child->destroyed()) {
            child->layout();
        }
    }
}

void Widget::destroy() {
    if (!m_parent) {
        throw std::logic_error("the scene's root widget cannot be destroyed");
    }
    if (destroyed()) {
        return;
    }
    markDestroyed();
    // Without this flag the scene's dropDestroyed returns early and the marked subtree is never
    // deleted.
    m_scene->m_hasDestroyed = true;
}

void Widget::markDestroyed() {
    // The lifetime goes before the routines stop, so code that runs while they end already sees
    // this widget as destroyed and its WidgetRefs as empty.
    m_lifetime.reset();
    for (const auto& component : m_components) {
        component->m_destroyed = true;
        component->StopAllRoutines();
    }
    for (const auto& child : m_children) {
        child->markDestroyed();
    }
}

bool Widget::isDestroyed(const Component& component) {
    return component.destroyed();
}

// The scene must drop its pointers to destroyed components before this call, or they would dangle.
// Erasing a child deletes its whole subtree, so only the survivors are descended into.
void Widget::purgeDestroyed() {
    std::erase_if(m_components, [](const std::unique_ptr<Component>& component) {
        return component->destroyed();
    });
    std::erase_if(m_children,
                  [](const std::unique_ptr<Widget>& child) { return child->destroyed(); });
    for (const auto& child : m_children) {
        child->purgeDestroyed();
    }
}

}  // namespace engine
