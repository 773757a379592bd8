// A screenshot's background steps, on scripted services that end them at once or after a few
// polls: the app sees each end only once settle has passed it on, and settle waits for it.
#include "hosts/settled_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/async_file.h"
#include "engine/host_java_interop.h"
#include "engine/resources.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;

// Ends after being asked a few times: settle must keep asking, and the app must not ask it.
class SlowWork {
public:
    bool ended() const { return ++m_asked > 3; }

private:
    mutable int m_asked = 0;
};

class SlowTask final : public engine::AsyncFileTask {
public:
    bool isCompleted() const override { return m_work.ended(); }
    void finish() override {}

private:
    SlowWork m_work;
};

class SlowFile final : public engine::AsyncOutputFile {
public:
    void beginWrite(std::vector<std::uint8_t>) override { m_work = SlowWork(); }
    bool isCompleted() const override { return m_work.ended(); }
    void endWrite() override {}
    void close() override {}

private:
    SlowWork m_work;
};

class SlowWriter final : public engine::IAsyncFileWriter {
public:
    std::unique_ptr<engine::AsyncFileTask> run(std::function<void()> operation) override {
        operation();
        return std::make_unique<SlowTask>();
    }
    std::unique_ptr<engine::AsyncOutputFile> create(const fs::path&) override {
        return std::make_unique<SlowFile>();
    }
};

// Every load has ended by the time it is handed out.
class InstantResources final : public engine::IResources {
public:
    std::optional<std::u16string> loadText(std::u16string_view) override { return std::nullopt; }
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view,
                                                       engine::AssetKind kind) override {
        auto request = std::make_shared<engine::ResourceRequest>();
        request->finish(std::make_shared<engine::Asset>(kind, std::vector<std::uint8_t>{1, 2}));
        return request;
    }
    void unload(const std::shared_ptr<engine::Asset>&) override {}
    fs::path streamingAssetsPath() const override { return {}; }
};

// A bridge that runs the Runnable before the call returns, unless it never answers.
std::shared_ptr<engine::HostJavaInterop> bridge(bool answers) {
    auto bridgeClass = std::make_shared<engine::HostJavaClass>("test.Bridge");
    bridgeClass->defineBool("request", "(Ljava/lang/Runnable;)Z", [answers](auto& arguments) {
        if (answers) {
            std::get<std::shared_ptr<engine::JavaRunnable>>(arguments[0])->run();
        }
        return true;
    });
    auto interop = std::make_shared<engine::HostJavaInterop>();
    interop->registerClass("test.Bridge", bridgeClass);
    return interop;
}

struct StepCase {
    const char* name;
    // Starts a step on the services and gives what the app sees of its end.
    std::function<std::function<bool()>(engine::Services&)> start;
};

TEST(SettledWork, AStepEndsForTheAppOnlyOnceSettled) {
    const StepCase cases[] = {
        {"file task",
         [](engine::Services& services) {
             std::shared_ptr<engine::AsyncFileTask> task = services.fileWriter->run([] {});
             return std::function<bool()>([task] { return task->isCompleted(); });
         }},
        {"file write",
         [](engine::Services& services) {
             std::shared_ptr<engine::AsyncOutputFile> file = services.fileWriter->create("out");
             file->beginWrite({1, 2, 3});
             return std::function<bool()>([file] { return file->isCompleted(); });
         }},
        {"resource load",
         [](engine::Services& services) {
             auto request = services.resources->loadAsync(u"Runtime", engine::AssetKind::RawData);
             // The loader's asset comes with the end.
             return std::function<bool()>([request] { return request->asset() != nullptr; });
         }},
        {"bridge answer",
         [](engine::Services& services) {
             auto ran = std::make_shared<std::atomic<bool>>(false);
             auto runnable = std::make_shared<engine::JavaRunnable>([ran] { ran->store(true); });
             EXPECT_TRUE(
                 services.java->findClass("test.Bridge")->callStaticBool("request", {runnable}));
             return std::function<bool()>([ran] { return ran->load(); });
         }},
    };
    for (const StepCase& c : cases) {
        engine::Services services;
        services.fileWriter = std::make_shared<SlowWriter>();
        services.resources = std::make_shared<InstantResources>();
        services.java = bridge(true);
        SettledWork settled;
        settled.follow(services, true);
        const std::function<bool()> seenEnded = c.start(services);
        // Asked more often than the slow work takes to end: still running for the app.
        for (int asked = 0; asked < 5; ++asked) {
            EXPECT_FALSE(seenEnded()) << c.name;
        }
        settled.settle();
        EXPECT_TRUE(seenEnded()) << c.name;
    }
}

// A run may end before a step's end is passed on (a screenshot of the first frame). The app's
// Runnable then holds the followed bridge class, as the installer's does to check the answer:
// once the run's services and its settled work are gone, nothing may keep either alive.
TEST(SettledWork, AStepNotPassedOnLetsGoOfTheAppsRunnable) {
    std::weak_ptr<engine::JavaRunnable> app;
    {
        engine::Services services;
        services.java = bridge(true);
        SettledWork settled;
        settled.follow(services, true);
        std::shared_ptr<engine::IJavaClass> bridgeClass = services.java->findClass("test.Bridge");
        auto runnable = std::make_shared<engine::JavaRunnable>([bridgeClass] {});
        app = runnable;
        EXPECT_TRUE(bridgeClass->callStaticBool("request", {std::move(runnable)}));
    }
    EXPECT_TRUE(app.expired());
}

// A device that never answers is not waited for.
TEST(SettledWork, ABridgeThatNeverAnswersIsNotFollowed) {
    engine::Services services;
    services.java = bridge(false);
    SettledWork settled;
    settled.follow(services, false);
    auto runnable = std::make_shared<engine::JavaRunnable>([] {});
    EXPECT_TRUE(services.java->findClass("test.Bridge")->callStaticBool("request", {runnable}));
    settled.settle();
}

}  // namespace
}  // namespace hosts
