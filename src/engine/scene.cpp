#include "engine/scene.h"

#include <algorithm>
#include <stdexcept>

#include "engine/component.h"
#include "engine/log.h"

namespace engine {

Scene::Scene(std::shared_ptr<IClock> clock)
    : m_scheduler(std::move(clock)),
      m_textMeasure(std::make_shared<MonospaceTextMeasure>()),
      m_root(std::make_unique<Widget>()) {
    m_root->m_name = "Root";
    m_root->m_scene = this;
    m_root->rect().setAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    m_root->rect().setPivot({0.0f, 0.0f});
    m_root->rect().setSizeDelta({0.0f, 0.0f});
}

Scene::~Scene() {
    // Routines go first, while the components and widgets they use are still whole.
    m_scheduler.stopAll();
    m_components.clear();
    m_root.reset();
}

void Scene::setTextMeasure(std::shared_ptr<const ITextMeasure> measure) {
    if (!measure) {
        throw std::invalid_argument("a scene needs a text measure");
    }
    m_textMeasure = std::move(measure);
}

void Scene::quit(int exitCode) {
    if (!m_exitCode) {
        m_exitCode = exitCode;
    }
}

void Scene::registerComponent(Component& component) {
    m_components.push_back(&component);
}

void Scene::frame() {
    ++m_frames;
    m_scheduler.step();
    createNewComponents();
    startComponents();
    // Components see this frame's sizes (a text set by a routine, a new screen size), and what
    // they change is laid out before the frame is drawn.
    m_root->layout();
    updateComponents();
    dropDestroyed();
    m_root->layout();
}

// The lifecycle calls are indexed, not iterated: they may add components.
void Scene::createNewComponents() {
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component& component = *m_components[i];
        if (component.m_phase == Component::Phase::New && !component.m_destroyed) {
            component.m_phase = Component::Phase::Created;
            component.OnCreated();
        }
    }
}

void Scene::startComponents() {
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component& component = *m_components[i];
        if (component.m_phase != Component::Phase::Created || component.m_destroyed ||
            !component.widget().activeInHierarchy()) {
            continue;
        }
        component.m_phase = Component::Phase::Started;
        if (auto routine = component.Start()) {
            component.Start(std::move(*routine));
        }
    }
}

void Scene::updateComponents() {
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component& component = *m_components[i];
        if (component.m_phase == Component::Phase::Started && !component.m_destroyed &&
            component.widget().activeInHierarchy()) {
            component.Update();
        }
    }
}

void Scene::dropDestroyed() {
    if (!m_hasDestroyed) {
        return;
    }
    m_hasDestroyed = false;
    std::erase_if(m_components, [](const Component* component) { return component->m_destroyed; });
    m_root->purgeDestroyed();
}

}  // namespace engine
