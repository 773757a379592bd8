#include "installer/match_height.h"

namespace installer {

MatchHeight::MatchHeight(engine::WidgetRef<engine::Widget> matchWith, float maxHeight,
                         float padding)
    : m_matchWith(std::move(matchWith)), m_maxHeight(maxHeight), m_padding(padding) {}

void MatchHeight::OnCreated() {
    m_self = &widget();
}

void MatchHeight::Update() {
    const engine::Widget* followed = m_matchWith.get();
    if (followed == nullptr || m_self == nullptr) {
        return;
    }
    const float height = followed->rect().height();
    const float limit = m_maxHeight - m_padding;
    // Written so that a height that is not a number also takes the limit.
    const float h = height < limit ? height : limit;
    const float wanted = h + m_padding;
    if (m_self->explicitPreferredHeight() != wanted) {
        m_self->setPreferredHeight(wanted);
    }
}

}  // namespace installer
