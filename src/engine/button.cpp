#include "engine/button.h"

namespace engine {

void Button::addOnClick(std::function<void()> handler) {
    m_onClick.push_back(std::move(handler));
}

bool Button::click() {
    if (!m_interactable || destroyed() || !activeInHierarchy()) {
        return false;
    }
    // A handler may add handlers; those run from the next click on.
    const auto count = m_onClick.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto handler = m_onClick[i];
        handler();
    }
    return true;
}

}  // namespace engine
