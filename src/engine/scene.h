// A scene: the root widget, the scheduler of its routines, the text measure of its labels, and
// the per-frame order of work. Only the main thread touches it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/clock.h"
#include "engine/rect.h"
#include "engine/scheduler.h"
#include "engine/text_measure.h"
#include "engine/widget.h"

namespace engine {

class Component;

class Scene {
public:
    explicit Scene(std::shared_ptr<IClock> clock);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Widget& root() { return *m_root; }
    const Widget& root() const { return *m_root; }
    Scheduler& scheduler() { return m_scheduler; }
    const Scheduler& scheduler() const { return m_scheduler; }

    // The root widget fills the screen.
    Vec2 screenSize() const { return m_screenSize; }
    void setScreenSize(Vec2 size) { m_screenSize = size; }

    const ITextMeasure& textMeasure() const { return *m_textMeasure; }
    void setTextMeasure(std::shared_ptr<const ITextMeasure> measure);

    // One frame, in this order: resume the routines whose wait is over; OnCreated of new
    // components; Start of components not yet started; lay out the widget tree; Update of every
    // started component on an active widget; delete destroyed widgets; lay out the tree again.
    void frame();
    std::uint64_t frameCount() const { return m_frames; }

    // Asks the frame loop to end with this exit code (the first request wins).
    void quit(int exitCode);
    bool quitRequested() const { return m_exitCode.has_value(); }
    std::optional<int> exitCode() const { return m_exitCode; }

private:
    friend class Widget;
    friend class Component;
    void registerComponent(Component& component);
    void createNewComponents();
    void startComponents();
    void updateComponents();
    void dropDestroyed();

    Scheduler m_scheduler;
    std::shared_ptr<const ITextMeasure> m_textMeasure;
    std::unique_ptr<Widget> m_root;
    std::vector<Component*> m_components;  // in creation order; owned by their widgets
    Vec2 m_screenSize{800.0f, 600.0f};
    std::uint64_t m_frames = 0;
    std::optional<int> m_exitCode;
    bool m_hasDestroyed = false;
};

}  // namespace engine
