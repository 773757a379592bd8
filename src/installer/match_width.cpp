/*
 * Update pushes the followed widget's width into the rectangle that OnCreated stored.
 */
#include "installer/match_width.h"

namespace installer {

MatchWidth::MatchWidth(engine::WidgetRef<engine::Widget> matchWith)
    : m_matchWith(std::move(matchWith)) {}

void MatchWidth::OnCreated() {
    m_self = &widget().rect();
}

void MatchWidth::Update() {
    const engine::Widget* followed = m_matchWith.get();
    // With no widget to follow, or before OnCreated, the width stays as it is.
    if (followed == nullptr || m_self == nullptr) {
        return;
    }
    m_self->setSizeWithCurrentAnchors(engine::Axis::Horizontal, followed->rect().width());
}

}  // namespace installer
