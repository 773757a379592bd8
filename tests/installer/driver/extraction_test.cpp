// The extraction operations: the operation record, the Try wrapper, the bundle routine and the
// runtime routine, each stepped frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver_fixture.h"
#include "engine/frame_waker.h"
#include "engine/recompression.h"
#include "installer/async_operation.h"
#include "installer/async_progress.h"
#include "installer/installer_state.h"
#include "test_access.h"

namespace installer::testing {
namespace {

using Access = InstallerTestAccess;
using State = Installer::AsyncState;

// ---- Try

struct Trace {
    // Entries from a routine's body, from the destructors of its locals and from the report
    // callback all land here, so their place in the list is the order in which they happened.
    std::vector<std::string> events;
};

// Logs when the coroutine frame or the unwinding destroys it. It keeps only a reference, so the
// tests declare the Trace before the ScriptedGui: what the GUI still holds is then destroyed while
// the Trace is alive.
struct CleanUp {
    Trace& trace;
    std::string what;
    ~CleanUp() { trace.events.push_back("clean-up " + what); }
};

engine::Routine nestedWaits(Trace& trace, engine::Scheduler& scheduler) {
    co_await engine::nextFrame();
    trace.events.push_back("nested " + std::to_string(scheduler.frame()));
    co_await engine::waitRealSeconds(0.1);
    trace.events.push_back("nested " + std::to_string(scheduler.frame()));
}

// Mixes the waits that a wrapper has to pass on: a frame, a nested routine and real time. Each
// event carries the frame number, so a wait that lasts a frame too long changes the text.
engine::Routine waits(Trace& trace, engine::Scheduler& scheduler) {
    trace.events.push_back("first " + std::to_string(scheduler.frame()));
    co_await engine::nextFrame();
    trace.events.push_back("frame " + std::to_string(scheduler.frame()));
    co_await nestedWaits(trace, scheduler);
    trace.events.push_back("after nested " + std::to_string(scheduler.frame()));
    co_await engine::waitRealSeconds(0.05);
    trace.events.push_back("end " + std::to_string(scheduler.frame()));
}

// Throws the given number of frames after its start; with 0 it throws in its very first step,
// before it was ever suspended. The message is taken by value because the coroutine frame must own
// it across the waits, when the caller's temporary is gone.
engine::Routine failsIn(Trace& trace, int frames, std::string message) {
    CleanUp outer{trace, "outer"};
    for (int i = 0; i < frames; ++i) {
        co_await engine::nextFrame();
    }
    throw std::runtime_error(message);
}

// Its own wait and the two of failsIn add up: the error is thrown in the third step after the
// start and leaves through both frames, each of which holds a CleanUp.
engine::Routine failsNested(Trace& trace) {
    CleanUp outer{trace, "parent"};
    co_await engine::nextFrame();
    co_await failsIn(trace, 2, "deep");
}

// Each run gets its own ScriptedGui, so both start counting at frame 0 and the two traces can be
// compared text by text.
TEST(TryTest, TheWrappedRoutineWaitsAsIfItRanUnwrapped) {
    Trace plain;
    Trace wrapped;
    int reports = 0;
    {
        ScriptedGui gui;
        gui.Start(waits(plain, gui.scheduler()));
        gui.stepUntil([&] { return gui.running() == 0; });
    }
    {
        ScriptedGui gui;
        gui.Start(
            Access::Try(waits(wrapped, gui.scheduler()),
                        [&](const std::u16string&, const std::exception_ptr&) { ++reports; }));
        gui.stepUntil([&] { return gui.running() == 0; });
    }
    EXPECT_EQ(wrapped.events, plain.events);
    // Two empty traces would be equal as well. The count shows that the routine ran to its end:
    // first, frame, two from nestedWaits, after nested and end.
    EXPECT_EQ(plain.events.size(), 6u);
    EXPECT_EQ(plain.events.front(), "first 0");
    EXPECT_EQ(reports, 0);
}

TEST(TryTest, AnEscapingErrorIsReportedAfterTheRoutinesCleanUp) {
    // 0 covers an error inside Start, with no step following it; 1 and 3 cover an error thrown
    // while the scheduler resumes the routine.
    for (const int frames : {0, 1, 3}) {
        Trace trace;
        std::u16string message;
        std::exception_ptr error;
        ScriptedGui gui;
        gui.Start(Access::Try(failsIn(trace, frames, "boom"),
                              [&](const std::u16string& m, const std::exception_ptr& e) {
                                  trace.events.push_back("reported");
                                  message = m;
                                  error = e;
                              }));
        gui.steps(frames);
        EXPECT_EQ(gui.running(), 0u) << "ended in frame " << frames;
        EXPECT_EQ(trace.events, (std::vector<std::string>{"clean-up outer", "reported"}));
        EXPECT_EQ(message, u"Unhandled exception: boom");
        // Rethrowing a null exception_ptr is undefined, so the test has to stop here if none was
        // passed on.
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    }
}

TEST(TryTest, AnErrorOfANestedRoutineCleansUpTheWholeChainFirst) {
    Trace trace;
    ScriptedGui gui;
    gui.Start(
        Access::Try(failsNested(trace), [&](const std::u16string& m, const std::exception_ptr&) {
            trace.events.push_back(utf8(m));
        }));
    gui.steps(2);
    EXPECT_TRUE(trace.events.empty());
    gui.step();
    // The entry "outer" belongs to the nested failsIn, so the chain is torn down from the inside
    // out and the report comes last.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"clean-up outer", "clean-up parent",
                                                      "Unhandled exception: deep"}));
}

TEST(TryTest, WithoutACallbackTheErrorEndsTheWrapperQuietly) {
    Trace trace;
    ScriptedGui gui;
    // With a null callback nobody is told, yet the error does not leave the step either: the
    // routine's locals are destroyed and the wrapper counts as ended.
    gui.Start(Access::Try(failsIn(trace, 1, "boom"), nullptr));
    gui.step();
    EXPECT_EQ(gui.running(), 0u);
    EXPECT_EQ(trace.events, std::vector<std::string>{"clean-up outer"});
}

// ---- the operation record

engine::Routine endsAtOnce() {
    // Ends without reporting anything. An operation run with it stays Running, since it is the
    // report through OnCompleted that makes an operation Done, not the return of its routine; the
    // tests use this to drive an operation by hand.
    co_return;
}

// The co_return is never reached but makes the function a coroutine. Without it the error would be
// thrown while the argument of Run is evaluated, not in the routine's first step.
engine::Routine throwsAtOnce() {
    throw std::runtime_error("first step");
    co_return;
}

TEST(AsyncOperationTest, AFreshOperationIsNotStarted) {
    const Installer::AsyncOperation operation(u"Extracting runtime");
    EXPECT_EQ(operation.Name(), u"Extracting runtime");
    EXPECT_EQ(operation.State(), State::None);
    EXPECT_EQ(operation.Total(), 0);
    EXPECT_EQ(operation.Current(), 0);
    EXPECT_FALSE(operation.Error().has_value());
}

TEST(AsyncOperationTest, RunCountsAtLeast1000Units) {
    // The minimum applies to zero, negative and small sizes; from 1001 on the size itself counts.
    // 5000000000 does not fit in 32 bits, so a narrowed total would show.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 1000}, {-7, 1000}, {999, 1000}, {1000, 1000}, {1001, 1001}, {5000000000, 5000000000}};
    for (const auto& [total, expected] : cases) {
        ScriptedGui gui;
        auto operation = std::make_shared<Installer::AsyncOperation>(u"op");
        operation->Run(gui, total, endsAtOnce());
        EXPECT_EQ(operation->Total(), expected) << total;
        EXPECT_EQ(operation->Current(), 0);
        EXPECT_EQ(operation->State(), State::Running);
    }
}

// Halves decide the rule: 1001 * 0.5 is 500.5 and goes down to 500, 1003 * 0.5 is 501.5 and goes
// up to 502. Rounding halves upwards would give 501 for the first and 503 for 1005. A progress of
// 1.0 fills the count but leaves the state Running.
TEST(AsyncOperationTest, UpdateRoundsToNearestWithTiesToEven) {
    const std::vector<std::tuple<std::int64_t, float, std::int64_t>> cases = {
        {1001, 0.5f, 500},  {1003, 0.5f, 502}, {1000, 0.25f, 250}, {1000, 0.0f, 0},
        {1000, 1.0f, 1000}, {1005, 0.5f, 502}, {1007, 0.5f, 504}};
    for (const auto& [total, progress, expected] : cases) {
        ScriptedGui gui;
        auto operation = std::make_shared<Installer::AsyncOperation>(u"op");
        operation->Run(gui, total, endsAtOnce());
        operation->Update(progress);
        EXPECT_EQ(operation->Current(), expected) << total << " * " << progress;
        EXPECT_EQ(operation->State(), State::Running);
    }
}

// The last update leaves 500 of 2000 units; completion sets the full total itself and does not
// rely on an update of 1.0 coming before it.
TEST(AsyncOperationTest, CompletionFillsTheTotalAndClearsTheError) {
    ScriptedGui gui;
    auto operation = std::make_shared<Installer::AsyncOperation>(u"op");
    operation->Run(gui, 2000, endsAtOnce());
    operation->Update(0.25f);
    operation->OnCompleted();
    EXPECT_EQ(operation->State(), State::Done);
    EXPECT_EQ(operation->Current(), 2000);
    EXPECT_FALSE(operation->Error().has_value());
}

// An operation's end, done or failed, wakes the frame loop, so that the install run's next frame
// is due at once; its progress does not.
TEST(AsyncOperationTest, ItsEndWakesTheFrameLoop) {
    for (const bool fails : {false, true}) {
        // Each case has a waker of its own, since the wake-up of the first would otherwise still
        // be seen in the second. The capturing log takes the error of the failing case.
        engine::Services services;
        services.log = engine::ExceptionLog::capturing();
        services.waker = std::make_shared<engine::FrameWaker>();
        engine::ScopedServices scoped(services);
        ScriptedGui gui;
        auto operation = std::make_shared<Installer::AsyncOperation>(u"op");
        operation->Run(gui, 2000, fails ? throwsAtOnce() : endsAtOnce());
        if (!fails) {
            operation->Update(0.25f);
            EXPECT_FALSE(services.waker->woken());
            operation->OnCompleted();
        }
        EXPECT_TRUE(services.waker->woken()) << fails;
    }
}

// Operations whose failures go to a captured exception log.
class LoggedOperationTest : public ::testing::Test {
protected:
    static engine::Services loggingTo(std::shared_ptr<engine::ExceptionLog> log) {
        engine::Services services;
        services.log = std::move(log);
        return services;
    }

    // Members are initialised in this order and destroyed in reverse: the log exists before the
    // services that point to it, and the GUI goes first, while those services are still in force.
    const std::shared_ptr<engine::ExceptionLog> log = engine::ExceptionLog::capturing();
    engine::ScopedServices scoped{loggingTo(log)};
    ScriptedGui gui;
};

// The totals that the operations keep equal the sums over them taken afresh, after every kind of
// step, sizes below the minimum total and a second run of one operation included.
TEST_F(LoggedOperationTest, TheTotalsAreTheSumsOfTheOperations) {
    using Operation = Installer::AsyncOperation;
    const auto totals = std::make_shared<Access::Totals>();
    std::vector<std::shared_ptr<Operation>> operations;
    // Adds up every figure from the operations themselves and compares it with the shared record,
    // so a step that changes an operation but not the record, or that is counted twice, shows at
    // the next call.
    const auto expectSums = [&](const char* after) {
        Access::Totals sums;
        for (const auto& operation : operations) {
            sums.total += operation->Total();
            sums.current += operation->Current();
            sums.currentSize += operation->CurrentSize();
            sums.keptUnits += operation->KeptUnits();
            sums.keptSize += operation->KeptSize();
            sums.completed += operation->State() == State::Done ? 1 : 0;
            sums.running += operation->State() == State::Running ? 1 : 0;
        }
        EXPECT_EQ(totals->total, sums.total) << after;
        EXPECT_EQ(totals->current, sums.current) << after;
        EXPECT_EQ(totals->currentSize, sums.currentSize) << after;
        EXPECT_EQ(totals->keptUnits, sums.keptUnits) << after;
        EXPECT_EQ(totals->keptSize, sums.keptSize) << after;
        EXPECT_EQ(totals->completed, sums.completed) << after;
        EXPECT_EQ(totals->running, sums.running) << after;
    };
    for (const std::int64_t size : {-5, 10, 999, 1000, 123457}) {
        operations.push_back(std::make_shared<Operation>(u"op", totals));
        operations.back()->Run(gui, size, endsAtOnce());
    }
    expectSums("run");
    for (std::size_t i = 0; i < operations.size(); ++i) {
        operations[i]->Kept(0.125f * static_cast<float>(i));
        operations[i]->Update(0.3f + 0.1f * static_cast<float>(i));
    }
    expectSums("progress");
    operations[1]->OnCompleted();
    static_cast<IAsyncProgress&>(*operations[2]).OnError(u"gone", nullptr);  // its failure step
    expectSums("ends");
    // Operation 2 counted 1000 units and then failed. The second run has to take those out of the
    // record before it puts in its 4000, and it counts the operation as running again.
    operations[2]->Run(gui, 4000, endsAtOnce());
    operations[2]->Update(0.5f);
    expectSums("a second run");
    EXPECT_GT(totals->currentSize, 0);
}

TEST_F(LoggedOperationTest, ARoutineFailingInItsFirstStepHasFailedWhenRunReturns) {
    auto operation = std::make_shared<Installer::AsyncOperation>(u"op");
    operation->Run(gui, 10, throwsAtOnce());
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(operation->Error(), u"Unhandled exception: first step");
    ASSERT_EQ(log->records().size(), 1u);
    EXPECT_NE(log->records()[0].find("first step"), std::string::npos);
    EXPECT_EQ(gui.running(), 0u);
}

// ---- the bundle routine

class BundleRoutineTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The runtime and two bundles, one above and one below the minimum weight. Load has to
        // follow, as the routine takes the bundle's sizes and versions from InstallerState.
        setPackage("1.0", 4000,
                   {"Main", 0, {{"core", "1.0", "1.0", 3000}, {"tiny", "1.0", "1.0", 10}}});
        InstallerState::Load();
        std::filesystem::create_directories(installPath() / "Assets");
    }
    std::shared_ptr<Installer::AsyncOperation> extract(const std::u16string& bundle) {
        return Access::ExtractBundle(*m_gui, bundle);
    }
};

TEST_F(BundleRoutineTest, RecompressesIntoTheTemporaryDirectory) {
    const auto operation = extract(u"core");
    EXPECT_EQ(operation->Name(), u"Extracting bundle 'core'");
    EXPECT_EQ(operation->Total(), 3000);
    ASSERT_EQ(m_recompressor->calls().size(), 1u);
    const auto& call = m_recompressor->calls()[0];
    EXPECT_EQ(call.source, streamingPath() / "core");
    EXPECT_EQ(call.destination, installPath() / "Assets" / "core");
    EXPECT_EQ(call.compression, engine::Compression::Uncompressed);
    EXPECT_EQ(call.expectedCrc, 0u);
    EXPECT_EQ(call.priority, engine::ThreadPriority::Low);
    // The installed bundle, which a delta bundle applies over.
    EXPECT_EQ(call.base, assetsPath() / "core");
}

// The header must declare the size of the version this package carries, not that of a newer
// version which another package of the game carries.
TEST_F(BundleRoutineTest, ExpectsTheSizeThisPackageGivesForItsBundle) {
    // The package carries core 1.0 with 3000 bytes while the game also knows 1.1 with 3500. The
    // operation's weight follows the newer entry, the expected size the carried one.
    setPackage("1.0", 4000, {"Main", 0, {{"core", "1.0", "1.0", 3000}}},
               {{"Patch", 1, {{"core", "1.1", "1.0", 3500}}}});
    InstallerState::Load();
    const auto operation = extract(u"core");
    EXPECT_EQ(operation->Total(), 3500);
    ASSERT_EQ(m_recompressor->calls().size(), 1u);
    EXPECT_EQ(m_recompressor->calls()[0].expectedSize, 3000);
}

// An update's delta asks for the installed bundle as its base; when that is not the base, the
// error names the Installer package that carries the bundle in full, not the update itself.
TEST_F(BundleRoutineTest, ADeltaWithoutItsBaseNamesThePackageOfTheFullBundle) {
    // The package being installed is the update Patch, kind 1. The list of the game's packages
    // also holds Main, kind 0, which has the bundle in full, and the error has to find Main
    // through that list.
    setPackage("1.0", 4000, {"Patch", 1, {{"core", "1.1", "1.0", 3500}}},
               {{"Main", 0, {{"core", "1.0", "1.0", 3000}}},
                {"Patch", 1, {{"core", "1.1", "1.0", 3500}}}});
    InstallerState::Load();
    const auto operation = extract(u"core");
    m_recompressor->finish("core", engine::recompress_result::kNotTheBase);
    m_gui->step();
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(utf8(operation->Name() + u" failed: " + operation->Error().value_or(u"")),
              "Extracting bundle 'core' failed: The installed bundle is not the version this "
              "update applies to (another version, damaged or missing); install the full bundle "
              "from the package 'Main'");
}

// A progress of 0.5 becomes 1500 of 3000 units only with the next step, and 0.75 becomes 2250 with
// the one after. The end is noticed in the same way: after finish the operation is still Running
// until a step has looked at the request.
TEST_F(BundleRoutineTest, ProgressIsPolledOncePerFrameFromTheSecondFrameOn) {
    const auto operation = extract(u"core");
    m_recompressor->progress("core", 0.5f);
    EXPECT_EQ(operation->Current(), 0) << "no update in the first frame";
    m_gui->step();
    EXPECT_EQ(operation->Current(), 1500);
    m_recompressor->progress("core", 0.75f);
    EXPECT_EQ(operation->Current(), 1500);
    m_gui->step();
    EXPECT_EQ(operation->Current(), 2250);
    m_recompressor->finish("core", 0);
    EXPECT_EQ(operation->State(), State::Running);
    m_gui->step();
    EXPECT_EQ(operation->State(), State::Done);
    EXPECT_EQ(operation->Current(), 3000);
    EXPECT_EQ(m_gui->running(), 0u);
}

// Counts what a bundle routine reports.
struct CountingProgress final : IAsyncProgress {
    // Each look at a request shows as one call of Update; the value passed does not matter here.
    int reads = 0;
    bool completed = false;
    void Update(float) override { ++reads; }
    void Kept(float) override {}
    void OnCompleted() override { completed = true; }
    void OnError(std::u16string, std::exception_ptr) override {}
};

// A frame looks again only at the requests that moved since the last: the work of a frame does
// not grow with the number in flight.
TEST_F(BundleRoutineTest, AFrameReadsOnlyTheRequestsThatMoved) {
    constexpr int kBundles = 20;
    std::vector<std::shared_ptr<CountingProgress>> bundles;
    for (int i = 0; i < kBundles; ++i) {
        bundles.push_back(std::make_shared<CountingProgress>());
        m_gui->Start(Access::ExtractBundle(
            bundles.back(), u"b" + std::u16string(1, static_cast<char16_t>(u'a' + i))));
    }
    // Sums the counters and sets them back to 0, so each call tells what happened since the one
    // before. A single bundle's counter therefore has to be checked before this is called.
    const auto reads = [&bundles] {
        int sum = 0;
        for (const auto& bundle : bundles) {
            sum += std::exchange(bundle->reads, 0);
        }
        return sum;
    };
    m_gui->steps(3);
    EXPECT_EQ(reads(), 0) << "nothing moved";
    m_recompressor->progress("bc", 0.5f);
    m_gui->step();
    EXPECT_EQ(bundles[2]->reads, 1);
    EXPECT_EQ(reads(), 1) << "only the request that moved";
    m_gui->step();
    EXPECT_EQ(reads(), 0);
    m_recompressor->finish("bf", 0);
    m_gui->step();
    // The end of a request counts as a movement too and brings one more update besides the
    // completion.
    EXPECT_EQ(reads(), 1);
    EXPECT_TRUE(bundles[5]->completed);
    EXPECT_EQ(m_gui->running(), static_cast<std::size_t>(kBundles - 1));
}

TEST_F(BundleRoutineTest, EveryResultCodeHasItsText) {
    // The text for 14 names the package with the full bundle, which is Main in this fixture. 15,
    // 99 and -1 share one text, so a code outside the list still gives a message.
    const std::vector<std::pair<int, std::u16string>> cases = {
        {1, u"The operation was cancelled"},
        {2, u"The decompressed Asset data did not match the precomputed CRC"},
        {3, u"The Asset Bundle was not successfully cached"},
        {4, u"This does not appear to be a valid Asset Bundle"},
        {5, u"The Asset Bundle does not contain any serialized data"},
        {6, u"The AssetBundle is incompatible with this version of Korvel"},
        {7, u"The Asset Bundle is already loaded"},
        {8, u"Failed to read the Asset Bundle file"},
        {9, u"Failed to decompress the Asset Bundle"},
        {10, u"Failed to write to the file system"},
        {11, u"The target path given for the Recompression operation could not be deleted"},
        {12,
         u"The target path given for the Recompression operation is an Archive that is "
         u"currently loaded"},
        {13,
         u"The target path given for the Recompression operation exists but is not an Archive "
         u"container"},
        {14,
         u"The installed bundle is not the version this update applies to (another version, "
         u"damaged or missing); install the full bundle from the package 'Main'"},
        {15, u"Unknown Asset Bundle Recompression operation error"},
        {99, u"Unknown Asset Bundle Recompression operation error"},
        {-1, u"Unknown Asset Bundle Recompression operation error"},
    };
    for (const auto& [code, text] : cases) {
        const auto operation = extract(u"core");
        m_recompressor->finish("core", code);
        m_gui->step();
        EXPECT_EQ(operation->State(), State::Error) << code;
        EXPECT_EQ(utf8(operation->Error().value_or(u"")), utf8(text)) << code;
    }
    EXPECT_TRUE(logRecords().empty()) << "a result code carries no error object";
}

TEST_F(BundleRoutineTest, ARequestDoneAtOnceHasReportedWhenRunReturns) {
    m_recompressor->finishAtOnce("core", 8);
    const auto operation = extract(u"core");
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(operation->Error(), u"Failed to read the Asset Bundle file");
    EXPECT_EQ(m_gui->running(), 0u);
}

// Without a request there is nothing to poll. The routine has to end the operation itself, or an
// install run would go on waiting for it.
TEST_F(BundleRoutineTest, NoRequestIsTheBundlesError) {
    m_recompressor->noRequest("core");
    const auto operation = extract(u"core");
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(operation->Error(), u"Failed to start extracting the Asset Bundle");
    EXPECT_EQ(m_gui->running(), 0u);
}

// Two ways to the minimum: a bundle for which the state has no size, and tiny, whose 10 bytes are
// below it.
TEST_F(BundleRoutineTest, AnUnknownBundleWeighs1000Units) {
    const auto operation = extract(u"unknown");
    EXPECT_EQ(operation->Total(), 1000);
    EXPECT_EQ(extract(u"tiny")->Total(), 1000);
}

// A directory joined with an absolute name becomes that name, and ".." climbs out of it, so the
// name is checked before any path reaches the recompressor. The backslash is refused too. The
// operation keeps the name as it was given, for the report.
TEST_F(BundleRoutineTest, ANameThatIsNotAPlainFileNameNeverReachesTheFileSystem) {
    for (const std::u16string name :
         {u"../evil", u"../../etc/passwd", u"a/b", u"/abs", u"a\\b", u".", u"..", u"", u"x/"}) {
        const auto operation = extract(name);
        EXPECT_EQ(operation->State(), State::Error) << utf8(name);
        EXPECT_EQ(operation->Error(), u"The bundle name is not a plain file name") << utf8(name);
        EXPECT_EQ(operation->Name(), u"Extracting bundle '" + name + u"'");
    }
    EXPECT_TRUE(m_recompressor->calls().empty());
}

// ---- the runtime routine

class RuntimeRoutineTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        setPackage("1.0", 5000, {"Main", 0, {}});
        InstallerState::Load();
        std::filesystem::create_directories(installPath());
    }
    std::shared_ptr<Installer::AsyncOperation> extract() { return Access::ExtractGame(*m_gui); }
    std::filesystem::path destination() const { return installPath() / "Game.apk"; }
};

// Loading covers the first half of the total: a load progress of 0.5 gives 0.5 * 0.5 * 5000 = 1250
// units, and 0.999 stays just under 2500. The second half is added in one go when the write has
// completed.
TEST_F(RuntimeRoutineTest, LoadsToHalfThenWritesTheWholeArrayOnce) {
    m_resources->setRuntime(ScriptedResources::Runtime::Pending, {9, 8, 7, 6, 5});
    const auto operation = extract();
    EXPECT_EQ(operation->Name(), u"Extracting runtime");
    EXPECT_EQ(operation->Total(), 5000);
    m_resources->runtimeRequest()->reportProgress(0.5f);
    m_gui->step();
    EXPECT_EQ(operation->Current(), 1250);
    m_resources->runtimeRequest()->reportProgress(0.999f);
    m_gui->step();
    EXPECT_LE(operation->Current(), 2500);
    m_resources->finishRuntime();
    m_gui->step();
    ASSERT_EQ(m_writer->files().size(), 1u);
    const auto& file = *m_writer->files()[0];
    EXPECT_EQ(file.path, destination());
    EXPECT_TRUE(file.writeStarted);
    EXPECT_EQ(m_resources->unloadCount(), 1) << "the asset is unloaded once its bytes are taken";
    m_gui->steps(5);
    EXPECT_EQ(operation->State(), State::Running);
    EXPECT_LE(operation->Current(), 2500) << "no progress while writing";
    m_writer->completeWrites();
    m_gui->step();
    EXPECT_EQ(operation->State(), State::Done);
    EXPECT_EQ(operation->Current(), 5000);
    EXPECT_EQ(file.writes, 1);
    EXPECT_TRUE(file.closed);
    EXPECT_EQ(readFile(destination()), std::string("\x09\x08\x07\x06\x05"));
}

TEST_F(RuntimeRoutineTest, AnInstantAssetAndWriteEndWithinRun) {
    m_writer->setCompleteAtOnce(true);
    const auto operation = extract();
    EXPECT_EQ(operation->State(), State::Done);
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(readFile(destination()), std::string("\x01\x02\x03\x04"));
}

// No request, a request without an asset and a text asset end in the same message. The file is
// created only once the runtime's bytes are there, so none is left behind, and the log stays empty
// because no exception is involved.
TEST_F(RuntimeRoutineTest, AMissingRuntimeFailsWithoutCreatingAFile) {
    for (const auto runtime :
         {ScriptedResources::Runtime::NoRequest, ScriptedResources::Runtime::NoAsset,
          ScriptedResources::Runtime::TextAsset}) {
        m_resources->setRuntime(runtime);
        const auto operation = extract();
        EXPECT_EQ(operation->State(), State::Error);
        EXPECT_EQ(operation->Error(), u"Failed to extract game runtime");
    }
    EXPECT_TRUE(m_writer->files().empty());
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_TRUE(logRecords().empty());
}

// Here the error comes out of the routine as an exception, so it gets the wrapper's prefix and a
// log record, unlike the missing runtime above.
TEST_F(RuntimeRoutineTest, AFileThatCannotBeCreatedIsAnUnhandledError) {
    m_writer->failCreate(std::errc::permission_denied);
    const auto operation = extract();
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(operation->Error(), u"Unhandled exception: Permission denied");
    EXPECT_EQ(logRecords().size(), 1u);
}

// The write fails after the file was created, so the routine leaves by an exception while the file
// is open; it has to be closed on that way out as well.
TEST_F(RuntimeRoutineTest, AWriteErrorIsReportedAndTheFileClosed) {
    m_writer->failWrite(std::errc::no_space_on_device);
    m_writer->setCompleteAtOnce(true);
    const auto operation = extract();
    EXPECT_EQ(operation->State(), State::Error);
    EXPECT_EQ(operation->Error(), u"Unhandled exception: No space left on device");
    ASSERT_EQ(m_writer->files().size(), 1u);
    EXPECT_TRUE(m_writer->files()[0]->closed);
}

// stopAll ends the routine in the middle of its write. The close therefore cannot depend on the
// routine reaching a later line, and neither a completion nor an error is reported.
TEST_F(RuntimeRoutineTest, StoppingTheRoutineClosesTheFile) {
    const auto operation = extract();
    ASSERT_EQ(m_writer->files().size(), 1u);
    EXPECT_FALSE(m_writer->files()[0]->closed);
    m_gui->scheduler().stopAll();
    EXPECT_TRUE(m_writer->files()[0]->closed);
    EXPECT_EQ(operation->State(), State::Running) << "a stopped routine reports nothing";
}

}  // namespace
}  // namespace installer::testing
