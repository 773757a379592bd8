// A button: a caption, an interactable flag, shown or hidden, and click handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/widget.h"

namespace engine {

class Button : public Widget {
public:
    Button() = default;
    explicit Button(std::u16string caption) : m_caption(std::move(caption)) {}

    const std::u16string& caption() const { return m_caption; }
    void setCaption(std::u16string caption) { m_caption = std::move(caption); }

    bool interactable() const { return m_interactable; }
    void setInteractable(bool interactable) { m_interactable = interactable; }

    // Shown and hidden through the widget's own active flag.
    bool shown() const { return activeSelf(); }
    void setShown(bool shown) { setActive(shown); }

    void addOnClick(std::function<void()> handler);
    // A press from the host: runs the handlers in the order they were added, when the button is
    // interactable and visible. Returns whether it did.
    bool click();

private:
    std::u16string m_caption;
    std::vector<std::function<void()>> m_onClick;
    bool m_interactable = true;
};

}  // namespace engine
