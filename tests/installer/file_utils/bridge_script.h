// A scriptable bridge class, the same on both backends of the Java interop, so that one suite of
// FileUtils tests runs against each: the C++ double on the host registry and the Java stand-in
// in a real JVM.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/java_interop.h"
#include "engine/log.h"
#include "engine/services.h"

namespace file_utils_test {

class BridgeScript {
public:
    virtual ~BridgeScript() = default;
    // The interop in which com.mossbellworks.GameInstaller is the scripted class.
    virtual std::shared_ptr<engine::IJavaInterop> interop() = 0;
    // What getExternalFilesPath gives; no value is a Java null.
    virtual void setExternalFilesPath(const std::optional<std::string>& path) = 0;
    // "throw" makes any bridge method throw; requestPermissions also knows "granted" and "denied"
    // (answered later on another thread), "refused", "never" and "inline" (granted, answered on the
    // calling thread before it returns); installGame knows "reject"; "" restores the default.
    virtual void setBehaviour(const std::string& method, const std::string& behaviour) = 0;
    virtual int calls(const std::string& method) = 0;
    // The path of the last installGame call.
    virtual std::optional<std::string> lastInstall() = 0;
    // What escaped the last Runnable when the bridge ran it.
    virtual std::optional<std::string> lastRunFailure() = 0;
};

struct Backend {
    std::string name;
    // Gives nothing when the backend cannot run in this build (the JVM under ThreadSanitizer).
    std::function<std::unique_ptr<BridgeScript>()> make;
};

std::unique_ptr<BridgeScript> makeHostScript();

inline void PrintTo(const Backend& backend, std::ostream* out) {
    *out << backend.name;
}

inline std::string backendName(const ::testing::TestParamInfo<Backend>& backend) {
    return backend.param.name;
}

// A registry with just the Java interop (maybe none) and the log.
inline engine::Services bridgeServices(std::shared_ptr<engine::IJavaInterop> java,
                                       std::shared_ptr<engine::ExceptionLog> log) {
    engine::Services services;
    services.java = std::move(java);
    services.log = std::move(log);
    return services;
}

// Records the completion of permission requests as the driver's callback does: flags written on
// the bridge's thread and read on the test's (main) thread.
class CompletionProbe {
public:
    // throwing: the callback throws after recording a call with that value.
    explicit CompletionProbe(std::optional<bool> throwing = std::nullopt) : m_throwing(throwing) {}

    std::function<void(bool)> callback() {
        return [this](bool granted) {
            const bool fail = m_throwing && *m_throwing == granted;
            m_granted = granted;
            m_otherThread = std::this_thread::get_id() != m_main;
            {
                // Notified under the lock and nothing touched afterwards: the waiting test may
                // destroy the probe as soon as it wakes.
                std::lock_guard lock(m_mutex);
                ++m_calls;
                m_changed.notify_all();
            }
            if (fail) {
                throw std::runtime_error("the callback failed");
            }
        };
    }

    // Waits until the callback has been called `count` times (bounded, so a lost completion fails
    // the test instead of hanging it).
    bool waitForCalls(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls >= count; });
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool granted() const { return m_granted; }
    bool onOtherThread() const { return m_otherThread; }

private:
    const std::thread::id m_main = std::this_thread::get_id();
    const std::optional<bool> m_throwing;
    std::atomic<bool> m_granted{false};
    std::atomic<bool> m_otherThread{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
};

// A fresh directory, a capturing log, the backend's interop as the registered Java service, and
// FileUtils' caches forgotten before and after each test.
class FileUtilsOnBridge : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a fresh capturing log (the previous records are dropped).
    void freshLog();
    std::string logText() const;
    std::u16string gameDir() const;

    std::filesystem::path dir;
    std::unique_ptr<BridgeScript> script;
    std::shared_ptr<engine::ExceptionLog> log;
    std::unique_ptr<engine::ScopedServices> services;
};

}  // namespace file_utils_test
