/*
 * Ties the routines a component starts to its own life. Start runs them on the scheduler of the
 * widget's scene and keeps their handles; destroy and the destructor stop those still held. Before
 * the component is on a widget, Start throws while stopping and destroying do nothing.
 */
#include "engine/component.h"

#include <algorithm>
#include <stdexcept>

#include "engine/scene.h"

namespace engine {

Component::~Component() {
    StopAllRoutines();
}

Widget& Component::widget() const {
    if (!m_widget) {
        throw std::logic_error("the component is not on a widget yet");
    }
    return *m_widget;
}

Scene& Component::scene() const {
    return widget().scene();
}

void Component::destroy() {
    if (m_destroyed || !m_widget) {
        return;
    }
    // Set before the routines stop, so a destructor that runs then cannot start a routine here or
    // enter destroy again.
    m_destroyed = true;
    StopAllRoutines();
    scene().m_hasDestroyed = true;
}

RoutineHandle Component::Start(Routine routine) {
    if (m_destroyed) {
        throw std::logic_error("cannot start a routine on a destroyed component");
    }
    Scheduler& scheduler = scene().scheduler();
    std::erase_if(m_routines, [&](RoutineHandle handle) { return !scheduler.isRunning(handle); });
    const RoutineHandle handle = scheduler.start(std::move(routine));
    // The first step has already run, so a routine that ended in it needs no handle.
    if (scheduler.isRunning(handle)) {
        m_routines.push_back(handle);
    }
    return handle;
}

void Component::Stop(RoutineHandle handle) {
    if (m_widget) {
        scene().scheduler().stop(handle);
    }
}

void Component::StopAllRoutines() {
    if (!m_widget) {
        return;
    }
    // Stopping runs destructors, which may start routines here again; take the list first.
    auto routines = std::move(m_routines);
    m_routines.clear();
    Scheduler& scheduler = scene().scheduler();
    for (const RoutineHandle handle : routines) {
        scheduler.stop(handle);
    }
}

}  // namespace engine
