// A text label: a UTF-16 rich text (tags b, i, s, u, uppercase, smallcaps, size=, noparse) and a
// font size. Its preferred height is its text's height at its width, by the scene's text measure.
#pragma once

#include <string>

#include "engine/widget.h"

namespace engine {

class TextLabel : public Widget {
public:
    TextLabel() = default;
    explicit TextLabel(std::u16string text) : m_text(std::move(text)) {}

    const std::u16string& text() const { return m_text; }
    void setText(std::u16string text) { m_text = std::move(text); }

    float fontSize() const { return m_fontSize; }
    void setFontSize(float size) { m_fontSize = size; }

    // The text as shown: tags removed (unless inside noparse).
    std::u16string visibleText() const;

protected:
    std::optional<float> contentHeight() const override;

private:
    std::u16string m_text;
    float m_fontSize = 16.0f;
};

}  // namespace engine
