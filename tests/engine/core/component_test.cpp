#include "engine/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/clock.h"
#include "engine/panel.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text_label.h"

namespace engine {
namespace {

class Recorder : public Component {
public:
    using Component::Start;
    explicit Recorder(std::vector<std::string>& events) : m_events(events) {}
    void OnCreated() override { m_events.push_back("created"); }
    std::optional<Routine> Start() override { return run(); }
    void Update() override { m_events.push_back("update"); }

private:
    Routine run() {
        m_events.push_back("start routine");
        co_await nextFrame();
        m_events.push_back("start routine resumed");
    }
    std::vector<std::string>& m_events;
};

TEST(ComponentTest, LifecycleRunsCreatedThenStartThenUpdate) {
    Scene scene(std::make_shared<ManualClock>());
    std::vector<std::string> events;
    auto& widget = scene.root().addChild("Screen");
    widget.addComponent<Recorder>(events);
    EXPECT_TRUE(events.empty());
    scene.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"created", "start routine", "update"}));
    scene.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"created", "start routine", "update",
                                                "start routine resumed", "update"}));
}

}  // namespace
}  // namespace engine
