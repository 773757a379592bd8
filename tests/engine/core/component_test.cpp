#include "engine/component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/services.h"
#include "test_trace.h"

namespace engine {
namespace {

using Events = std::vector<std::string>;

// Writes every callback and routine step to the trace under its own name, so two recorders can be
// told apart in one list. The using-declaration is needed because the `Start()` override would
// otherwise hide the base overload that takes a routine.
class Recorder : public Component {
public:
    using Component::Start;
    Recorder(Trace& trace, std::string name) : m_trace(trace), m_name(std::move(name)) {}
    void OnCreated() override { m_trace.add(m_name + " created"); }
    std::optional<Routine> Start() override { return run(); }
    void Update() override { m_trace.add(m_name + " update"); }

private:
    // Loops without end, so the routine goes away only when something destroys it. The guard's
    // destructor then writes "~a routine" for a recorder named "a", which is how the tests see the
    // moment of destruction.
    Routine run() {
        Guard guard{m_trace, m_name + " routine"};
        m_trace.add(m_name + " routine begin");
        for (;;) {
            co_await nextFrame();
            m_trace.add(m_name + " routine frame");
        }
    }
    Trace& m_trace;
    std::string m_name;
};

// A component with no start-up routine that finds its sibling when created.
class Sibling : public Component {
public:
    void OnCreated() override { found = getComponent<Recorder>(); }
    Recorder* found = nullptr;
};

// Members are built in the order they are declared: the clock and log have to exist before the
// services made from them, and the services are in place before the scene is built.
class ComponentTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ExceptionLog> log = ExceptionLog::capturing();
    ScopedServices services{testServices(clock, log)};
    // Before the scheduler: routines it destroys at the end still write to the trace.
    Trace trace;
    Scene scene{clock};
};

TEST_F(ComponentTest, LifecycleRunsCreatedThenStartThenEveryFrame) {
    auto& widget = scene.root().addChild("Screen");
    auto& recorder = widget.addComponent<Recorder>(trace, "a");
    // Adding a component runs none of its callbacks; even `OnCreated` waits for the next frame.
    EXPECT_TRUE(trace.events.empty());
    EXPECT_FALSE(recorder.created());
    scene.frame();
    // One frame takes a new component through all its stages. The routine's first step runs as
    // part of starting, so "routine begin" comes before the first update, and its first
    // `nextFrame` ends only in the following frame.
    EXPECT_EQ(trace.events, (Events{"a created", "a routine begin", "a update"}));
    EXPECT_TRUE(recorder.started());
    scene.frame();
    EXPECT_EQ(trace.events,
              (Events{"a created", "a routine begin", "a update", "a routine frame", "a update"}));
}

TEST_F(ComponentTest, FindsSiblingOnTheSameWidgetOnly) {
    auto& widget = scene.root().addChild("Screen");
    auto& other = scene.root().addChild("Other");
    auto& recorder = widget.addComponent<Recorder>(trace, "a");
    auto& sibling = widget.addComponent<Sibling>();
    auto& stranger = other.addComponent<Sibling>();
    scene.frame();
    EXPECT_EQ(sibling.found, &recorder);
    // The lookup covers the component's own widget, not its parent or the widgets beside it, and
    // gives null when there is no match.
    EXPECT_EQ(stranger.found, nullptr);
    EXPECT_EQ(widget.getComponent<Sibling>(), &sibling);
}

TEST_F(ComponentTest, ComponentsOnAnInactiveWidgetStartWhenItBecomesActive) {
    auto& panel = scene.root().addChild("Panel");
    auto& inner = panel.addChild("Inner");
    inner.addComponent<Recorder>(trace, "a");
    // Deactivating the panel also holds back components on widgets below it. They are still
    // created, but their routine and updates wait until the panel is active again, and creation is
    // not repeated then.
    panel.setActive(false);
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"a created"}));
    panel.setActive(true);
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"a created", "a routine begin", "a update"}));
}

TEST_F(ComponentTest, ExecutorStartsRoutinesOnTheScenesScheduler) {
    auto& sibling = scene.root().addChild("Screen").addComponent<Sibling>();
    scene.frame();
    // The body reads its captures through the closure object, not from the coroutine's own frame,
    // so `run` has to stay alive for as long as the routine may be resumed.
    auto run = [&]() -> Routine {
        trace.add("first step");
        co_await nextFrame();
        trace.add("second step");
    };
    ICoroutineExecutor& executor = sibling;
    const auto handle = executor.Start(run());
    // No frame has run since `Start`: the routine ran up to its first wait inside that call.
    EXPECT_EQ(trace.events, (Events{"first step"}));
    EXPECT_TRUE(scene.scheduler().isRunning(handle));
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"first step", "second step"}));
}

TEST_F(ComponentTest, StopEndsARoutineStartedOnTheComponent) {
    auto& sibling = scene.root().addChild("Screen").addComponent<Sibling>();
    auto run = [&]() -> Routine {
        Guard guard{trace, "routine"};
        co_await waitRealSeconds(10.0);
    };
    // No frame has run yet, so a component can start routines before it has been created; being on
    // a widget is enough. `Stop` then destroys the routine inside the call, without waiting for a
    // frame or for the ten seconds.
    const auto handle = sibling.Start(run());
    sibling.Stop(handle);
    EXPECT_EQ(trace.events, (Events{"~routine"}));
    EXPECT_FALSE(scene.scheduler().isRunning(handle));
}

TEST_F(ComponentTest, DestroyingTheWidgetStopsItsRoutinesAndItsComponentsAtOnce) {
    auto& screen = scene.root().addChild("Screen");
    auto& child = screen.addChild("Child");
    child.addComponent<Recorder>(trace, "a");
    WidgetRef<Widget> ref(child);
    scene.frame();
    // Drops the start-up events, so the lists below hold only what the destruction causes.
    trace.events.clear();
    screen.destroy();
    // Destroying the parent reaches the child's component at once: its routine is gone and the
    // reference reads as empty before another frame runs. The frame that follows must add no
    // update.
    EXPECT_EQ(trace.events, (Events{"~a routine"}));
    EXPECT_FALSE(ref);
    EXPECT_EQ(scene.scheduler().count(), 0u);
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"~a routine"}));
    EXPECT_EQ(scene.root().find("Screen"), nullptr);
    EXPECT_TRUE(scene.root().children().empty());
}

TEST_F(ComponentTest, DestroyingAComponentStopsItsRoutinesAndItsCalls) {
    auto& widget = scene.root().addChild("Screen");
    auto& recorder = widget.addComponent<Recorder>(trace, "a");
    auto& second = widget.addComponent<Recorder>(trace, "b");
    scene.frame();
    trace.events.clear();
    recorder.destroy();
    EXPECT_EQ(trace.events, (Events{"~a routine"}));
    // The reference is still readable here, between `destroy()` and the next frame. The component
    // already refuses new routines, and lookups pass over it to the second recorder.
    EXPECT_TRUE(recorder.destroyed());
    EXPECT_THROW(recorder.Start(Routine{}), std::logic_error);
    EXPECT_EQ(widget.getComponent<Recorder>(), &second);
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"~a routine", "b routine frame", "b update"}));
    EXPECT_EQ(widget.components().size(), 1u);
}

// The first frame only adds the recorder, leaving the trace empty; the second frame creates,
// starts and updates it.
TEST_F(ComponentTest, ComponentAddedDuringAFrameIsCreatedAtTheNextFrame) {
    class Spawner : public Component {
    public:
        explicit Spawner(Trace& trace) : m_trace(trace) {}
        void Update() override {
            if (!m_spawned) {
                // Without this flag, each later update would add one more recorder.
                m_spawned = true;
                widget().addComponent<Recorder>(m_trace, "spawned");
            }
        }

    private:
        Trace& m_trace;
        bool m_spawned = false;
    };
    scene.root().addComponent<Spawner>(trace);
    scene.frame();
    EXPECT_TRUE(trace.events.empty());
    scene.frame();
    EXPECT_EQ(trace.events, (Events{"spawned created", "spawned routine begin", "spawned update"}));
}

TEST_F(ComponentTest, StartingARoutineOutsideAWidgetIsAClearError) {
    Sibling loose;
    auto run = []() -> Routine { co_return; };
    // `loose` was never added to a widget, so there is no scene whose scheduler could run the
    // routine.
    EXPECT_THROW(loose.Start(run()), std::logic_error);
}

class CountingRenderer final : public IRenderer {
public:
    void processInput(Scene& scene) override {
        ++inputs;
        (void)scene;
    }
    // Stores the frame number at the time of drawing, which shows both how many frames were drawn
    // and that each was drawn after its scene frame was counted.
    void draw(const Scene& scene) override { framesSeen.push_back(scene.frameCount()); }
    int inputs = 0;
    std::vector<std::uint64_t> framesSeen;
};

TEST_F(ComponentTest, FrameLoopRunsFramesAndDrawsEachUntilQuitAndReturnsTheCode) {
    class Quitter : public Component {
    public:
        void Update() override {
            // The count already includes the running frame, so this holds during the third update.
            if (scene().frameCount() == 3) {
                scene().quit(7);
                scene().quit(9);  // the first request wins
            }
        }
    };
    scene.root().addComponent<Quitter>();
    CountingRenderer renderer;
    FrameLoop loop(scene, renderer);
    // A quit request does not cut its frame short: frame 3 is still drawn, and then `run` returns
    // 7, not 9. A further `runFrame` reports false and draws nothing.
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(renderer.framesSeen, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(renderer.inputs, 3);
    EXPECT_FALSE(loop.runFrame());
    EXPECT_EQ(renderer.framesSeen.size(), 3u);
}

TEST_F(ComponentTest, FrameLoopQuitBeforeAFrameRunsNoFrame) {
    CountingRenderer renderer;
    FrameLoop loop(scene, renderer);
    loop.quit(3);
    EXPECT_EQ(loop.run(), 3);
    EXPECT_TRUE(renderer.framesSeen.empty());
}

// Draws in `drawSeconds` and records each wait between frames, which passes on the clock unless
// the waker is woken during it (`duringWait`, background work completing then).
class PacedRenderer final : public IRenderer {
public:
    explicit PacedRenderer(ManualClock& clock) : m_clock(clock) {}
    void draw(const Scene&) override {
        m_clock.advance(drawSeconds);
        if (duringDraw) {
            duringDraw();
        }
    }
    bool wantsFrame() const override { return busy; }
    // The wake is looked at after the hook has run, so a wake raised during the wait ends it with
    // no time passed. `woken()` only reads the wake and leaves it pending.
    void waitForInput(double seconds, FrameWaker& waker) override {
        waits.push_back(seconds);
        if (duringWait) {
            duringWait();
        }
        if (!waker.woken()) {
            m_clock.advance(seconds);
        }
    }
    double drawSeconds = 0.0;
    bool busy = false;
    std::function<void()> duringDraw;
    std::function<void()> duringWait;
    std::vector<double> waits;

private:
    ManualClock& m_clock;
};

TEST_F(ComponentTest, FramePacingSleepsOnlyForWhatIsLeftOfTheFrame) {
    PacedRenderer renderer(*clock);
    FrameLoop loop(scene, renderer);
    // With a frame time of 0.1, a draw of 0.025 leaves 0.075 to wait. Draws of 0.1 and 0.5 use up
    // the whole frame, so the renderer is not asked to wait at all and one entry is recorded.
    loop.setFramePacing(0.1, 0.1);
    const double drawTimes[] = {0.025, 0.1, 0.5};
    for (const double draw : drawTimes) {
        renderer.drawSeconds = draw;
        EXPECT_TRUE(loop.runFrame());
    }
    ASSERT_EQ(renderer.waits.size(), 1u);
    EXPECT_DOUBLE_EQ(renderer.waits[0], 0.075);
    // Rejected are a negative frame time, one that is not a number, an idle limit below the frame
    // time, and an infinite idle limit. Only the first pair names its type, because the list's
    // element type is deduced from it.
    for (const auto& [frame, idle] : {std::pair{-1.0, 1.0},
                                      {std::nan(""), 1.0},
                                      {0.5, 0.25},
                                      {0.0, std::numeric_limits<double>::infinity()}}) {
        EXPECT_THROW(loop.setFramePacing(frame, idle), std::invalid_argument) << frame << idle;
    }
}

// An idle screen waits until a routine's wait is over, up to the idle limit; a routine that
// waits for the next frame, or a renderer with input to deliver, gets frames at the frame rate.
TEST_F(ComponentTest, FramePacingIdlesUntilARoutineOrTheRendererWantsAFrame) {
    struct Case {
        const char* what;
        std::optional<double> routineWaits;  // seconds; none: no routine; 0: the next frame
        bool rendererBusy;
        double expectedWait;
    };
    const Case cases[] = {
        {"nothing to do", std::nullopt, false, 0.25},
        {"a routine waits for the next frame", 0.0, false, 1.0 / 60.0},
        {"a routine waits a tenth", 0.1, false, 0.1},
        {"a routine waits five seconds", 5.0, false, 0.25},
        {"input to deliver", std::nullopt, true, 1.0 / 60.0},
    };
    for (const Case& c : cases) {
        // Each case has its own scene, but the clock is shared and keeps the time earlier cases
        // waited. Only spans matter, and the comparison allows a tiny tolerance for rounding in
        // their difference.
        Scene paced(clock);
        PacedRenderer renderer(*clock);
        renderer.busy = c.rendererBusy;
        // The routine outlives this closure, because `paced` is destroyed later. That works since
        // nothing is captured and `seconds` is a copy held in the coroutine's frame.
        auto waiting = [](double seconds) -> Routine {
            for (;;) {
                if (seconds > 0.0) {
                    co_await waitRealSeconds(seconds);
                } else {
                    co_await nextFrame();
                }
            }
        };
        if (c.routineWaits) {
            paced.scheduler().start(waiting(*c.routineWaits));
        }
        FrameLoop loop(paced, renderer);
        // The frame time is a 60th of a second and the idle limit 0.25. A routine due in 0.1 falls
        // between them and sets the wait itself, while one due in 5 is cut to 0.25.
        loop.setFramePacing(1.0 / 60.0, 0.25);
        ASSERT_TRUE(loop.runFrame());
        ASSERT_EQ(renderer.waits.size(), 1u) << c.what;
        EXPECT_NEAR(renderer.waits[0], c.expectedWait, 1e-9) << c.what;
    }
}

// A routine that waits for background work wants no frame of its own, so the loop idles; the
// work's completion wakes the wait, and the next frame, due at once, resumes the routine.
TEST_F(ComponentTest, ACompletionMakesTheNextFrameDueAtOnce) {
    auto waker = std::make_shared<FrameWaker>();
    Services registry = testServices(clock, log);
    registry.waker = waker;
    // Replaces the fixture's services for this test; the scene and loop are built after it, with
    // the shared waker already registered.
    ScopedServices scoped(registry);
    Scene paced(clock);
    PacedRenderer renderer(*clock);
    bool published = false;  // what the background work hands back
    std::optional<std::uint64_t> resumedIn;
    auto waiting = [](bool& ready, std::optional<std::uint64_t>& resumed, Scene& s) -> Routine {
        co_await waitUntilWoken([&ready] { return ready; });
        resumed = s.frameCount();
    };
    paced.scheduler().start(waiting(published, resumedIn, paced));
    FrameLoop loop(paced, renderer);
    loop.setFramePacing(1.0 / 60.0, 0.25);

    ASSERT_TRUE(loop.runFrame());
    EXPECT_EQ(renderer.waits, std::vector<double>{0.25}) << "nothing completed: an idle wait";
    renderer.duringWait = [&] {
        // The result is set before the wake, the order a worker has to keep, so that the routine
        // finds its condition true once it is checked again.
        published = true;
        waker->wake();
    };
    ASSERT_TRUE(loop.runFrame());
    // The first wait moved the clock to 0.25 and the second added nothing. The routine is not
    // resumed inside the wait but by the scheduler in frame 3.
    EXPECT_EQ(clock->now(), 0.25) << "the wake ended the second wait at once";
    EXPECT_FALSE(resumedIn);
    renderer.duringWait = nullptr;
    ASSERT_TRUE(loop.runFrame());
    EXPECT_EQ(resumedIn, 3u);

    // Work that completes during a frame leaves no wait after it.
    renderer.duringDraw = [&] { waker->wake(); };
    const std::size_t waits = renderer.waits.size();
    ASSERT_TRUE(loop.runFrame());
    EXPECT_EQ(renderer.waits.size(), waits);
}

TEST_F(ComponentTest, SceneFrameStepsRoutinesBeforeUpdates) {
    auto& recorder = scene.root().addComponent<Recorder>(trace, "a");
    scene.frame();
    trace.events.clear();
    scene.frame();
    // Within one frame the scheduler steps first, so an update sees what the routines did in that
    // same frame.
    EXPECT_EQ(trace.events, (Events{"a routine frame", "a update"}));
    (void)recorder;
}

}  // namespace
}  // namespace engine
