// Components: behaviour attached to a widget, with the lifecycle created, started, every frame.
#pragma once

#include <optional>
#include <vector>

#include "engine/coroutine_executor.h"
#include "engine/routine.h"
#include "engine/scheduler.h"
#include "engine/widget.h"

namespace engine {

// The scene calls, in this order: OnCreated once (at the first frame after the component was
// added), Start once (before its first Update, when its widget is active; a routine it returns
// is started on the component), and Update once per frame while the widget is active in the
// hierarchy. As an ICoroutineExecutor a component starts routines on the scene's scheduler;
// they stop when the component or its widget is destroyed.
//
// A component that overrides Start() but not Start(Routine) adds `using Component::Start;`,
// since its Start() would otherwise hide the executor's overload.
class Component : public virtual ICoroutineExecutor {
public:
    Component() = default;
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void OnCreated() {}
    virtual std::optional<Routine> Start() { return std::nullopt; }
    virtual void Update() {}

    RoutineHandle Start(Routine routine) override;
    void Stop(RoutineHandle handle) override;
    // Stops every routine this component started.
    void StopAllRoutines();

    // Removes the component: its routines stop at once, it gets no more calls, and it is deleted
    // at the end of the frame.
    void destroy();
    bool destroyed() const { return m_destroyed; }

    Widget& widget() const;
    Scene& scene() const;

    // A sibling component of type T on the same widget, or null.
    template <class T>
    T* getComponent() const {
        return widget().getComponent<T>();
    }

    bool created() const { return m_phase != Phase::New; }
    bool started() const { return m_phase == Phase::Started; }

private:
    friend class Widget;
    friend class Scene;
    enum class Phase { New, Created, Started };

    Widget* m_widget = nullptr;
    Phase m_phase = Phase::New;
    bool m_destroyed = false;
    std::vector<RoutineHandle> m_routines;
};

}  // namespace engine
