// A slider: a value between a minimum and a maximum (0 and 1 by default), with value-changed
// handlers that a silent set does not run.
#pragma once

#include <functional>
#include <vector>

#include "engine/widget.h"

namespace engine {

class Slider : public Widget {
public:
    float value() const { return m_value; }
    // Clamps to the range (a value that is not a number becomes the minimum) and runs the
    // value-changed handlers when the value changed.
    void setValue(float value);
    // The same without the value-changed handlers.
    void setValueWithoutNotify(float value);

    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    // Throws std::invalid_argument unless min <= max; the value is clamped into the new range.
    void setRange(float min, float max);

    void addOnValueChanged(std::function<void(float)> handler);

private:
    float clamp(float value) const;

    float m_value = 0.0f;
    float m_min = 0.0f;
    float m_max = 1.0f;
    std::vector<std::function<void(float)>> m_onValueChanged;
};

}  // namespace engine
