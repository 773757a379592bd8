/*
 * Keeps a slider's value inside its range: both setters and a range change clamp it, but only
 * setValue runs the handlers.
 */
#include "engine/slider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

float Slider::clamp(float value) const {
    return std::isnan(value) ? m_min : std::clamp(value, m_min, m_max);
}

void Slider::setValue(float value) {
    const float clamped = clamp(value);
    if (clamped == m_value) {
        return;
    }
    m_value = clamped;
    // The count is fixed and each handler copied before its call, because a handler may add
    // another and make the vector reallocate; the newcomer waits for the next change.
    const auto count = m_onValueChanged.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto handler = m_onValueChanged[i];
        handler(m_value);
    }
}

void Slider::setValueWithoutNotify(float value) {
    m_value = clamp(value);
}

void Slider::setRange(float min, float max) {
    // Negated so that a NaN bound is refused too.
    if (!(min <= max)) {
        throw std::invalid_argument("a slider's minimum must not exceed its maximum");
    }
    m_min = min;
    m_max = max;
    m_value = clamp(m_value);
}

void Slider::addOnValueChanged(std::function<void(float)> handler) {
    m_onValueChanged.push_back(std::move(handler));
}

}  // namespace engine
