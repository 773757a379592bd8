// The C++ double of the bridge class on the host registry; it behaves as the Java stand-in does.
#include <map>
#include <vector>

#include "bridge_script.h"
#include "engine/host_java_interop.h"
#include "installer/file_utils.h"

namespace file_utils_test {

namespace {

// Plays the Java bridge class in plain C++. HostScript registers a ScriptedBridge with a
// HostJavaInterop, so calls through the interop land in the functions defined by the constructor,
// which count them and act on the scripted behaviour. A permission request is refused, left open,
// answered on the caller's thread or answered on a new one. Since answers can run beside the test,
// m_mutex guards the script and the recorded results, while m_answersMutex guards only the list of
// threads.
class ScriptedBridge : public engine::HostJavaClass {
public:
    ScriptedBridge() : HostJavaClass(std::string(installer::FileUtils::BridgeClass)) {
        defineString("getExternalFilesPath", "()Ljava/lang/String;", [this](auto&) {
            std::lock_guard lock(m_mutex);
            enter("getExternalFilesPath");
            return m_filesPath;
        });
        // Unlike its neighbours this one takes no lock here: an answer at once leads back into
        // checkPermissions, which locks the same non-recursive mutex.
        defineBool("requestPermissions", "(Ljava/lang/Runnable;)Z", [this](auto& arguments) {
            return requestPermissions(
                std::get<std::shared_ptr<engine::JavaRunnable>>(arguments[0]));
        });
        defineBool("checkPermissions", "()Z", [this](auto&) {
            std::lock_guard lock(m_mutex);
            enter("checkPermissions");
            return m_granted;
        });
        defineBool("installGame", "(Ljava/lang/String;)Z", [this](auto& arguments) {
            std::lock_guard lock(m_mutex);
            enter("installGame");
            // Stored before the outcome is decided, so a rejected path is still recorded; a
            // throwing call has left in enter and keeps the previous path.
            m_lastInstall = std::get<std::string>(arguments[0]);
            return m_behaviours["installGame"] != "reject";
        });
    }
    ~ScriptedBridge() override { joinAnswers(); }

    // The answers' Runnables hold this class (as FileUtils' handle), so they are joined before the
    // last owner lets go; otherwise an answer thread could end up destroying its own bridge.
    void joinAnswers() {
        // The threads are moved out under the lock and joined without it. A second call, as when
        // the destructor follows HostScript's, finds an empty list and does nothing.
        std::vector<std::thread> answers;
        {
            std::lock_guard lock(m_answersMutex);
            answers.swap(m_answers);
        }
        for (auto& answer : answers) {
            answer.join();
        }
    }
    ScriptedBridge(const ScriptedBridge&) = delete;
    ScriptedBridge& operator=(const ScriptedBridge&) = delete;

    // Guards the fields from here to m_granted. They are public because HostScript reads and
    // writes them directly, and it must hold this mutex to do so.
    std::mutex m_mutex;
    std::optional<std::string> m_filesPath;
    std::map<std::string, std::string> m_behaviours;
    std::map<std::string, int> m_calls;
    std::optional<std::string> m_lastInstall;
    std::optional<std::string> m_lastRunFailure;
    // The answer of the latest completed request, which checkPermissions returns.
    bool m_granted = false;

private:
    // Counts the call and fails when the script says so; the caller holds m_mutex.
    void enter(const std::string& method) {
        // Counted before the possible throw, so failed calls show up in the count as well.
        ++m_calls[method];
        if (m_behaviours[method] == "throw") {
            throw engine::JavaError("java.lang.IllegalStateException: " + method +
                                    " failed on purpose");
        }
    }

    bool requestPermissions(const std::shared_ptr<engine::JavaRunnable>& runnable) {
        std::string behaviour;
        {
            std::lock_guard lock(m_mutex);
            enter("requestPermissions");
            // Copied so that the lock is released before the Runnable can run on this thread.
            behaviour = m_behaviours["requestPermissions"];
        }
        if (behaviour == "refused") {
            return false;
        }
        if (behaviour == "never") {
            return true;
        }
        if (behaviour == "inline") {
            complete(runnable, true);
            return true;
        }
        // Behaviours not handled above grant the permission, "denied" excepted, and the answer
        // comes from a new thread.
        const bool answer = behaviour != "denied";
        std::lock_guard lock(m_answersMutex);
        // The thread shares ownership of the Runnable but holds the bridge only as a plain
        // pointer, which is why it has to be joined before the bridge goes.
        m_answers.emplace_back([this, runnable, answer] { complete(runnable, answer); });
        return true;
    }

    // Stores the answer first, because the Runnable asks checkPermissions for it. An exception
    // from the Runnable is noted for lastRunFailure; leaving a thread's function, it would
    // terminate the process.
    void complete(const std::shared_ptr<engine::JavaRunnable>& runnable, bool answer) {
        {
            std::lock_guard lock(m_mutex);
            m_granted = answer;
        }
        try {
            runnable->run();
        } catch (const std::exception& e) {
            std::lock_guard lock(m_mutex);
            m_lastRunFailure = e.what();
        }
    }

    std::mutex m_answersMutex;
    std::vector<std::thread> m_answers;
};

class HostScript : public BridgeScript {
public:
    HostScript() { m_interop->registerClass(m_bridge->fullName(), m_bridge); }
    // Unregistering comes first, then the running answers are joined while m_bridge still owns the
    // class.
    ~HostScript() override {
        m_interop->unregisterClass(m_bridge->fullName());
        m_bridge->joinAnswers();
    }
    HostScript(const HostScript&) = delete;
    HostScript& operator=(const HostScript&) = delete;

    std::shared_ptr<engine::IJavaInterop> interop() override { return m_interop; }
    void setExternalFilesPath(const std::optional<std::string>& path) override {
        std::lock_guard lock(m_bridge->m_mutex);
        m_bridge->m_filesPath = path;
    }
    void setBehaviour(const std::string& method, const std::string& behaviour) override {
        std::lock_guard lock(m_bridge->m_mutex);
        m_bridge->m_behaviours[method] = behaviour;
    }
    int calls(const std::string& method) override {
        std::lock_guard lock(m_bridge->m_mutex);
        // A method that was not called yet gets a new entry with the value 0.
        return m_bridge->m_calls[method];
    }
    std::optional<std::string> lastInstall() override {
        std::lock_guard lock(m_bridge->m_mutex);
        return m_bridge->m_lastInstall;
    }
    std::optional<std::string> lastRunFailure() override {
        std::lock_guard lock(m_bridge->m_mutex);
        return m_bridge->m_lastRunFailure;
    }

private:
    // Declared before m_bridge and so destroyed after it.
    std::shared_ptr<engine::HostJavaInterop> m_interop =
        std::make_shared<engine::HostJavaInterop>();
    std::shared_ptr<ScriptedBridge> m_bridge = std::make_shared<ScriptedBridge>();
};

}  // namespace

std::unique_ptr<BridgeScript> makeHostScript() {
    return std::make_unique<HostScript>();
}

}  // namespace file_utils_test
