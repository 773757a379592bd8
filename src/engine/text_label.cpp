/*
 * Measures a label's shown text, without its tags, at the width its rectangle has at that moment.
 */
#include "engine/text_label.h"

#include "engine/rich_text.h"
#include "engine/scene.h"

namespace engine {

std::u16string TextLabel::visibleText() const {
    return visibleRichText(m_text);
}

std::optional<float> TextLabel::contentHeight() const {
    return scene().textMeasure().height(visibleText(), m_fontSize, rect().width());
}

}  // namespace engine
