/*
 * Wraps a run's services in decorators that pass the work on to the real service and record a step
 * for what it started in the background. The app polls flags and requests that the wrappers own,
 * and settle() changes those by running a step's passOn on its own calling thread. The wrappers
 * and SettledWork share one list of steps through a shared_ptr, so a wrapper can outlive the
 * SettledWork. follow() replaces the pointers inside the Services it is given, so a pointer copied
 * out earlier bypasses the wrappers.
 */
#include "hosts/settled_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/async_file.h"
#include "engine/java_interop.h"
#include "engine/resources.h"

namespace hosts {
namespace {

// A step in the background: `ended` is asked between frames, and once it is true `passOn` shows
// the end to the app.
struct Step {
    // Asked repeatedly while settle() polls and once more afterwards, so it must have no side
    // effects and stay true once it is.
    std::function<bool()> ended;
    std::function<void()> passOn;
};

}  // namespace

struct SettledWork::Steps {
    // Guards pending alone; steps run outside it.
    std::mutex mutex;
    std::vector<Step> pending;

    void add(Step step) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(step));
    }
};

namespace {

// A stuck step cannot hang the run: after this long the frame goes on without it.
constexpr auto kLongestWait = std::chrono::seconds(30);

using Steps = SettledWork::Steps;
using Flag = std::shared_ptr<std::atomic<bool>>;

Flag newFlag() {
    return std::make_shared<std::atomic<bool>>(false);
}

// The step of `work` (a file task or write) ends once its owner drops it or it has completed; its
// end is passed on by raising `passed`.
template <class Work>
Step stepOf(const std::shared_ptr<Work>& work, Flag passed) {
    // A weak_ptr, so that the step does not keep dropped work alive. Work that the app has let go
    // of then counts as ended at once, instead of holding settle() until the deadline.
    return {[weak = std::weak_ptr<Work>(work)] {
                const auto alive = weak.lock();
                return !alive || alive->isCompleted();
            },
            [passed = std::move(passed)] { passed->store(true); }};
}

// Completion comes from the flag, not from the inner task, so a task that is done on the worker
// still reads as running until settle() has raised the flag. finish() goes straight through.
class FollowedTask final : public engine::AsyncFileTask {
public:
    FollowedTask(std::shared_ptr<engine::AsyncFileTask> inner, Flag passed)
        : m_inner(std::move(inner)), m_passed(std::move(passed)) {}
    bool isCompleted() const override { return m_passed->load(); }
    void finish() override { m_inner->finish(); }

private:
    std::shared_ptr<engine::AsyncFileTask> m_inner;
    Flag m_passed;
};

class FollowedFile final : public engine::AsyncOutputFile {
public:
    FollowedFile(std::shared_ptr<engine::AsyncOutputFile> inner, std::shared_ptr<Steps> steps)
        : m_inner(std::move(inner)), m_steps(std::move(steps)) {}
    // Each write gets a flag of its own. If a second write begins while the first one's step is
    // still pending, that step raises only the old flag and cannot make the second write look
    // complete.
    void beginWrite(std::vector<std::uint8_t> bytes) override {
        m_inner->beginWrite(std::move(bytes));
        m_written = newFlag();
        m_steps->add(stepOf(m_inner, m_written));
    }
    bool isCompleted() const override {
        // Before the first write there is no flag, so the inner file answers.
        return m_written ? m_written->load() : m_inner->isCompleted();
    }
    void endWrite() override { m_inner->endWrite(); }
    void close() override { m_inner->close(); }

private:
    std::shared_ptr<engine::AsyncOutputFile> m_inner;
    std::shared_ptr<Steps> m_steps;
    Flag m_written;  // the latest write's end, as passed on
};

class FollowedFileWriter final : public engine::IAsyncFileWriter {
public:
    FollowedFileWriter(std::shared_ptr<engine::IAsyncFileWriter> inner,
                       std::shared_ptr<Steps> steps)
        : m_inner(std::move(inner)), m_steps(std::move(steps)) {}
    std::unique_ptr<engine::AsyncFileTask> run(std::function<void()> operation) override {
        // Held as a shared_ptr because stepOf needs a weak_ptr to it. The FollowedTask returned
        // below becomes its only lasting owner, so dropping that one releases the inner task.
        std::shared_ptr<engine::AsyncFileTask> task = m_inner->run(std::move(operation));
        Flag passed = newFlag();
        m_steps->add(stepOf(task, passed));
        return std::make_unique<FollowedTask>(std::move(task), std::move(passed));
    }
    std::unique_ptr<engine::AsyncOutputFile> create(const std::filesystem::path& path) override {
        return std::make_unique<FollowedFile>(m_inner->create(path), m_steps);
    }

private:
    std::shared_ptr<engine::IAsyncFileWriter> m_inner;
    std::shared_ptr<Steps> m_steps;
};

// The app sees a load of its own, finished with the loader's asset once that load has ended.
class FollowedResources final : public engine::IResources {
public:
    FollowedResources(std::shared_ptr<engine::IResources> inner, std::shared_ptr<Steps> steps)
        : m_inner(std::move(inner)), m_steps(std::move(steps)) {}
    std::optional<std::u16string> loadText(std::u16string_view name) override {
        return m_inner->loadText(name);
    }
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view name,
                                                       engine::AssetKind kind) override {
        auto inner = m_inner->loadAsync(name, kind);
        if (!inner) {
            return nullptr;
        }
        auto outer = std::make_shared<engine::ResourceRequest>();
        // Both requests are captured strongly, unlike in stepOf: a load is waited for and finished
        // even if the app has dropped its request.
        m_steps->add({[inner] { return inner->isDone(); },
                      [inner, outer] { outer->finish(inner->asset()); }});
        return outer;
    }
    void unload(const std::shared_ptr<engine::Asset>& asset) override { m_inner->unload(asset); }
    std::filesystem::path streamingAssetsPath() const override {
        return m_inner->streamingAssetsPath();
    }

private:
    std::shared_ptr<engine::IResources> m_inner;
    std::shared_ptr<Steps> m_steps;
};

// A call that hands over Runnables and returns true has started them. The bridge's run of each
// is noted, and the app's Runnable runs between frames once it has been.
class FollowedClass final : public engine::IJavaClass {
public:
    FollowedClass(std::shared_ptr<engine::IJavaClass> inner, std::shared_ptr<Steps> steps)
        : m_inner(std::move(inner)), m_steps(std::move(steps)) {}
    std::optional<std::string> callStaticString(
        std::string_view method, std::vector<engine::JavaArgument> arguments) override {
        return m_inner->callStaticString(method, std::move(arguments));
    }
    bool callStaticBool(std::string_view method,
                        std::vector<engine::JavaArgument> arguments) override {
        std::vector<Step> steps;
        for (engine::JavaArgument& argument : arguments) {
            auto* runnable = std::get_if<std::shared_ptr<engine::JavaRunnable>>(&argument);
            if (runnable != nullptr && *runnable) {
                Flag ran = newFlag();
                steps.push_back(
                    {[ran] { return ran->load(); }, [app = std::move(*runnable)] { app->run(); }});
                *runnable = std::make_shared<engine::JavaRunnable>([ran] { ran->store(true); });
            }
        }
        const bool started = m_inner->callStaticBool(method, std::move(arguments));
        // The steps are listed only after a true result. On false they are discarded along with
        // the app's Runnables, as waiting for flags that nobody raises would use up the whole
        // deadline.
        if (started) {
            for (Step& step : steps) {
                m_steps->add(std::move(step));
            }
        }
        return started;
    }

private:
    std::shared_ptr<engine::IJavaClass> m_inner;
    std::shared_ptr<Steps> m_steps;
};

class FollowedInterop final : public engine::IJavaInterop {
public:
    FollowedInterop(std::shared_ptr<engine::IJavaInterop> inner, std::shared_ptr<Steps> steps)
        : m_inner(std::move(inner)), m_steps(std::move(steps)) {}
    std::shared_ptr<engine::IJavaClass> findClass(std::string_view fullName) override {
        return std::make_shared<FollowedClass>(m_inner->findClass(fullName), m_steps);
    }

private:
    std::shared_ptr<engine::IJavaInterop> m_inner;
    std::shared_ptr<Steps> m_steps;
};

}  // namespace

SettledWork::SettledWork() : m_steps(std::make_shared<Steps>()) {}

// A null service stays null, so the app can still tell that it is absent.
void SettledWork::follow(engine::Services& services, bool answers) {
    if (services.fileWriter) {
        services.fileWriter = std::make_shared<FollowedFileWriter>(services.fileWriter, m_steps);
    }
    if (services.resources) {
        services.resources = std::make_shared<FollowedResources>(services.resources, m_steps);
    }
    if (services.java && answers) {
        services.java = std::make_shared<FollowedInterop>(services.java, m_steps);
    }
}

void SettledWork::settle() {
    std::vector<Step> steps;
    {
        std::lock_guard lock(m_steps->mutex);
        // Takes the whole list and frees the lock before waiting. passOn may run app code that
        // starts new work, whose add() would otherwise deadlock on this mutex; such steps wait for
        // the next settle().
        steps.swap(m_steps->pending);
    }
    // One deadline for the whole batch, not one per step: steps that end after 2, 5 and 9 ms cost
    // about 9 ms together. With no steps, all_of is true and nothing sleeps.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    const auto ended = [](const Step& step) { return step.ended(); };
    while (!std::all_of(steps.begin(), steps.end(), ended) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Ends are passed on in the order the steps were added, not the order in which they finished.
    for (Step& step : steps) {
        // Asked again because the loop may have stopped at the deadline with only some steps
        // ended.
        if (step.ended()) {
            step.passOn();
        } else {
            // The next settle() waits for it anew, with a full deadline.
            m_steps->add(std::move(step));  // still running: passed on once it has ended
        }
    }
}

}  // namespace hosts
