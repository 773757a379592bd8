// Makes its widget as wide as another widget, every frame, keeping its own anchors.
#pragma once

#include "engine/component.h"
#include "engine/rect.h"
#include "engine/widget.h"

namespace installer {

class MatchWidth final : public engine::Component {
public:
    // The scene sets the widget to follow.
    explicit MatchWidth(engine::WidgetRef<engine::Widget> matchWith = {});

    void OnCreated() override;
    void Update() override;

private:
    engine::WidgetRef<engine::Widget> m_matchWith;
    // The rectangle of the widget this component sits on; found when created.
    engine::Rect* m_self = nullptr;
};

}  // namespace installer
