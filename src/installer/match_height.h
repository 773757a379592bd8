// Keeps the preferred height of its widget at another widget's height plus a padding, up to a
// limit: a message area that grows with its text and then stops, leaving the rest to scroll.
#pragma once

#include "engine/component.h"
#include "engine/widget.h"

namespace installer {

class MatchHeight final : public engine::Component {
public:
    // The scene sets the widget to follow and, when it wants others, the limit and the padding.
    explicit MatchHeight(engine::WidgetRef<engine::Widget> matchWith = {}, float maxHeight = 460.0f,
                         float padding = 10.0f);

    void OnCreated() override;
    void Update() override;

    float maxHeight() const { return m_maxHeight; }
    // A screen with less room than the scene planned for lowers the limit.
    void setMaxHeight(float maxHeight) { m_maxHeight = maxHeight; }
    float padding() const { return m_padding; }

private:
    engine::WidgetRef<engine::Widget> m_matchWith;
    float m_maxHeight;
    float m_padding;
    // The widget this component sits on, whose preferred height it sets; found when created.
    engine::Widget* m_self = nullptr;
};

}  // namespace installer
