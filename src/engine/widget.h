// The retained widget tree: named nodes with children, an active flag, a rectangle, an optional
// preferred layout height, and components. Only the main thread touches widgets.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/rect.h"

namespace engine {

class Scene;
class Component;

// Stacks the active children top to bottom across the whole width (less the padding); each
// child is as tall as its preferred height, or keeps its height when it has none.
struct VerticalLayout {
    float padding = 0.0f;
    float spacing = 0.0f;
};

class Widget {
public:
    Widget();
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    const std::string& name() const { return m_name; }
    Widget* parent() const { return m_parent; }
    Scene& scene() const { return *m_scene; }

    // Creates a child of type W (a Widget or one of the widget kinds) at the end of the children.
    template <class W = Widget, class... Args>
    requires std::is_base_of_v<Widget, W> W& addChild(std::string name, Args&&... args) {
        auto child = std::make_unique<W>(std::forward<Args>(args)...);
        W& added = *child;
        adopt(std::move(child), std::move(name));
        return added;
    }
    const std::vector<std::unique_ptr<Widget>>& children() const { return m_children; }
    // The first child with that name, or a descendant by a path such as "Overlay/Progress".
    Widget* find(std::string_view path) const;

    // Its own flag; it is visible (and its components run) only when all ancestors are active.
    bool activeSelf() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    bool activeInHierarchy() const;

    Rect& rect() { return m_rect; }
    const Rect& rect() const { return m_rect; }

    // The height a layout gives this widget: the one set here, else what its content asks for
    // (a label's text, a vertical layout's children), else none.
    std::optional<float> preferredHeight() const;
    std::optional<float> explicitPreferredHeight() const { return m_preferredHeight; }
    void setPreferredHeight(std::optional<float> height) { m_preferredHeight = height; }
    // When set, the layout pass makes the rectangle as tall as the preferred height.
    bool fitsHeightToContent() const { return m_fitHeight; }
    void setFitHeightToContent(bool fit) { m_fitHeight = fit; }
    const std::optional<VerticalLayout>& verticalLayout() const { return m_layout; }
    void setVerticalLayout(std::optional<VerticalLayout> layout) { m_layout = layout; }

    // Creates a component on this widget. The scene calls its OnCreated at the next frame.
    template <class T, class... Args>
    requires std::is_base_of_v<Component, T> T& addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        attach(std::move(component));
        return added;
    }
    // The first component of type T on this widget that is not destroyed, or null.
    template <class T>
    T* getComponent() const {
        for (const auto& component : m_components) {
            auto* match = dynamic_cast<T*>(component.get());
            if (match && !isDestroyed(*component)) {
                return match;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    // Removes the widget and its subtree: their routines stop and weak references expire at
    // once; the objects are deleted at the end of the frame. The scene's root cannot go.
    void destroy();
    bool destroyed() const { return !m_lifetime; }

    // Lays out this widget's subtree: fitted heights, then vertical layouts, top down.
    void layout();

protected:
    // What the content asks for when no height is set; none by default.
    virtual std::optional<float> contentHeight() const;

private:
    friend class Scene;
    template <class T>
    friend class WidgetRef;

    static bool isDestroyed(const Component& component);
    void adopt(std::unique_ptr<Widget> child, std::string name);
    void attach(std::unique_ptr<Component> component);
    void markDestroyed();
    void purgeDestroyed();
    float layoutHeight(const Widget& child) const;

    std::string m_name;
    Widget* m_parent = nullptr;
    Scene* m_scene = nullptr;
    std::vector<std::unique_ptr<Widget>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    Rect m_rect;
    std::optional<float> m_preferredHeight;
    std::optional<VerticalLayout> m_layout;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    bool m_active = true;
    bool m_fitHeight = false;
};

// A reference to a widget that knows when the widget is destroyed; empty by default.
template <class T>
class WidgetRef {
public:
    WidgetRef() = default;
    WidgetRef(T& widget) : m_widget(&widget), m_lifetime(widget.m_lifetime) {}  // NOLINT

    // The widget, or null when there is none or it was destroyed.
    T* get() const { return m_lifetime.expired() ? nullptr : m_widget; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* m_widget = nullptr;
    std::weak_ptr<const int> m_lifetime;
};

}  // namespace engine
