// How tall a text is at a given width. Hosts with real fonts supply their own measure; the
// default is a deterministic monospace one, so that layouts can be tested exactly.
#pragma once

#include <string_view>

namespace engine {

class ITextMeasure {
public:
    virtual ~ITextMeasure() = default;
    // Height of `visibleText` (tags already removed) at `fontSize`, wrapped at `wrapWidth`.
    virtual float height(std::u16string_view visibleText, float fontSize,
                         float wrapWidth) const = 0;
};

// Every code unit is `advance * fontSize` wide and every line `lineHeight * fontSize` tall.
// Lines break at "\n" and wrap greedily at spaces; a word longer than a line is cut. An empty
// text has no height.
class MonospaceTextMeasure final : public ITextMeasure {
public:
    explicit MonospaceTextMeasure(float advance = 0.5f, float lineHeight = 1.25f);
    float height(std::u16string_view visibleText, float fontSize, float wrapWidth) const override;
    // The number of lines the text takes when a line holds `columns` code units.
    static int lineCount(std::u16string_view visibleText, int columns);

private:
    float m_advance;
    float m_lineHeight;
};

}  // namespace engine
