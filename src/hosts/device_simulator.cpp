/*
 * Stands in for the phone that the installer talks to: its files directory, its permission dialog
 * and its system installer. DeviceSimulator picks a backend at construction and forwards settings
 * to it; the C++ backend shares one HostBridge, so a permission answer lasts across the interops
 * made from it. Permission answers pass through a queue to a worker thread, while APK requests are
 * handled on the caller's thread and leave a line in a log. That log is also the way back:
 * systemInstallerReplies reads the lines added since its last call and words them for the user.
 */
#include "hosts/device_simulator.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "engine/host_java_interop.h"
#include "engine/log.h"
#include "hosts/device_backend.h"
#include "installer/file_utils.h"

namespace hosts {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A setting's values and their names on the command line, looked up both ways.
template <class Value>
struct NamedValue {
    Value value;
    std::string_view name;
};

template <class Value, std::size_t N>
std::string_view nameOf(const std::array<NamedValue<Value>, N>& table, Value value) {
    for (const auto& entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    // Reached only by a value without a row in the table. The word has no row either, so
    // valueNamed does not turn it back into a value.
    return "unknown";
}

template <class Value, std::size_t N>
std::optional<Value> valueNamed(const std::array<NamedValue<Value>, N>& table,
                                std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// A new enumerator needs a row here and a larger array size; without one it prints as "unknown"
// and cannot be chosen by name.
constexpr std::array<NamedValue<PermissionBehaviour>, 4> kBehaviourNames{{
    {PermissionBehaviour::Granted, "granted"},
    {PermissionBehaviour::Denied, "denied"},
    {PermissionBehaviour::Refused, "refused"},
    {PermissionBehaviour::Never, "never"},
}};

constexpr std::array<NamedValue<BridgeBackend>, 2> kBackendNames{{
    {BridgeBackend::Host, "host"},
    {BridgeBackend::Jni, "jni"},
}};

}  // namespace

std::string_view permissionBehaviourName(PermissionBehaviour behaviour) {
    return nameOf(kBehaviourNames, behaviour);
}

std::optional<PermissionBehaviour> permissionBehaviourFromName(std::string_view name) {
    return valueNamed(kBehaviourNames, name);
}

std::string_view bridgeBackendName(BridgeBackend backend) {
    return nameOf(kBackendNames, backend);
}

std::ostream& operator<<(std::ostream& out, BridgeBackend backend) {
    return out << bridgeBackendName(backend);
}

// Gives the reason why the JNI bridge cannot run, or nullopt when it can. The preprocessor keeps
// exactly one of the returns, so the answer is fixed for a build.
std::optional<std::string> jniBridgeUnavailable() {
#if !GI_HOSTS_JNI
    return "this build has no JNI backend (configured with GI_BUILD_JNI=OFF)";
#elif defined(__SANITIZE_THREAD__)
    return "the JVM cannot run under ThreadSanitizer, which cannot follow its synchronisation";
#else
    return std::nullopt;
#endif
}

namespace {

// The C++ stand-in bridge class. Permission callbacks wait on one worker thread, in the order they
// fall due, so that the Runnable runs off the caller's thread as it does on a phone.
class HostBridge : public engine::HostJavaClass {
public:
    HostBridge(fs::path filesDir, fs::path installedDir, fs::path installLog,
               PermissionBehaviour behaviour);
    ~HostBridge() override { shutdown(); }
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    void shutdown();
    // Takes effect from the next request: one already queued keeps the answer and the due time it
    // was given.
    void setBehaviour(PermissionBehaviour behaviour) { m_behaviour = behaviour; }
    void setDelay(std::chrono::milliseconds delay) { m_delayMs = delay.count(); }

private:
    struct Pending {
        std::shared_ptr<engine::JavaRunnable> runnable;
        // Decided when the request is made, not when the callback runs.
        bool grants;
    };

    bool requestPermissions(const std::shared_ptr<engine::JavaRunnable>& runnable);
    bool installGame(const std::string& path);
    void writeLogLine(const std::string& line);
    void runCallbacks();

    const fs::path m_filesDir;
    const fs::path m_installedDir;
    const fs::path m_installLog;
    // Each stands for itself and publishes nothing else, so the default ordering is more than they
    // need. The answer in m_granted is stored on the callback thread before the Runnable runs;
    // the installer learns of the completion through the Runnable's release store, after it.
    std::atomic<PermissionBehaviour> m_behaviour;
    std::atomic<std::chrono::milliseconds::rep> m_delayMs{kDefaultPermissionDelay.count()};
    std::atomic<bool> m_granted{false};

    // Guards m_pending and m_stopping, and the start of m_worker, so that two first requests
    // cannot both start a thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Keyed by due time, so begin() is the next answer; entries with equal times keep the order in
    // which they were added.
    std::multimap<Clock::time_point, Pending> m_pending;
    bool m_stopping = false;
    std::thread m_worker;

    // Separate from m_mutex, so that writing a log line does not hold up the permission queue.
    std::mutex m_logMutex;
};

HostBridge::HostBridge(fs::path filesDir, fs::path installedDir, fs::path installLog,
                       PermissionBehaviour behaviour)
    : HostJavaClass(std::string(installer::FileUtils::BridgeClass)),
      m_filesDir(std::move(filesDir)),
      m_installedDir(std::move(installedDir)),
      m_installLog(std::move(installLog)),
      m_behaviour(behaviour) {
    defineString("getExternalFilesPath", "()Ljava/lang/String;",
                 [this](auto&) { return std::optional<std::string>(m_filesDir.string()); });
    defineBool("requestPermissions", "(Ljava/lang/Runnable;)Z", [this](auto& arguments) {
        return requestPermissions(std::get<std::shared_ptr<engine::JavaRunnable>>(arguments[0]));
    });
    defineBool("checkPermissions", "()Z", [this](auto&) { return m_granted.load(); });
    defineBool("installGame", "(Ljava/lang/String;)Z", [this](auto& arguments) {
        return installGame(std::get<std::string>(arguments[0]));
    });
}

bool HostBridge::requestPermissions(const std::shared_ptr<engine::JavaRunnable>& runnable) {
    if (!runnable) {
        throw engine::JavaError("java.lang.NullPointerException: the Runnable is null");
    }
    const auto behaviour = m_behaviour.load();
    // Refused fails the request itself: it returns false and the Runnable is not run. Denied
    // accepts the request and runs the Runnable later, with checkPermissions then false.
    if (behaviour == PermissionBehaviour::Refused) {
        return false;
    }
    // The request counts as accepted but nothing is queued, so the caller waits for an answer that
    // does not come.
    if (behaviour == PermissionBehaviour::Never) {
        return true;
    }
    // With a delay of 0 the answer is due at once, yet it still goes through the queue and runs on
    // the worker thread.
    const auto due = Clock::now() + std::chrono::milliseconds(m_delayMs.load());
    std::lock_guard lock(m_mutex);
    // Checked under the same lock that shutdown sets it under, so no entry is queued and no thread
    // started once shutdown has emptied the queue.
    if (m_stopping) {
        throw engine::JavaError("java.lang.IllegalStateException: the device is shut down");
    }
    m_pending.emplace(due, Pending{runnable, behaviour == PermissionBehaviour::Granted});
    // The worker starts with the first queued request; a device that is never asked, or that only
    // refuses, has no thread.
    if (!m_worker.joinable()) {
        m_worker = std::thread([this] { runCallbacks(); });
    }
    m_wake.notify_one();
    return true;
}

void HostBridge::runCallbacks() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto due = m_pending.begin()->first;
        if (Clock::now() < due) {
            // A new request also ends this wait, and the loop then looks at begin() again. If the
            // first entry is due in 800 ms and the delay is then set to 0, the next request sorts
            // ahead and is answered first.
            m_wake.wait_until(lock, due);
            continue;
        }
        auto next = m_pending.extract(m_pending.begin());
        // The Runnable runs without the lock, so it may request permissions again, and shutdown
        // can set m_stopping while it runs. Extracting the node first has already taken the entry
        // out of the queue.
        lock.unlock();
        // The answer is in place before the Runnable runs, so its check sees it.
        m_granted = next.mapped().grants;
        try {
            next.mapped().runnable->run();
        } catch (const std::exception& e) {
            // What a phone's uncaught-exception handler would report; the device keeps running.
            engine::logException(e);
        }
        // Lets go of the Runnable while the lock is still free, so that its destructor does not
        // run under m_mutex.
        next = {};
        lock.lock();
    }
}

// Drops the answers still waiting and waits for one that is running. A second call, as from the
// destructor after the device's own, finds an empty queue and no thread to join.
void HostBridge::shutdown() {
    // Declared outside the locked block, so the cancelled Runnables are destroyed after the lock
    // is released and the worker has been joined.
    std::multimap<Clock::time_point, Pending> cancelled;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        cancelled.swap(m_pending);
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Returns false for a path it refuses and throws when the copy fails. Both leave a line in the
// log, from which systemInstallerReplies takes its reply.
bool HostBridge::installGame(const std::string& path) {
    const fs::path apk(path);
    if (!apk.is_absolute()) {
        writeLogLine("refused " + path + ": not an absolute path");
        return false;
    }
    if (!fs::is_regular_file(apk)) {
        writeLogLine("refused " + path + ": no such file");
        return false;
    }
    // A system installer holds a package whole or not at all: the copy is renamed into place
    // once complete, so a failed copy, or the app killed during it, leaves the installed one.
    const fs::path target = m_installedDir / apk.filename();
    fs::path partial = target;
    // For game.apk this gives game.apk.partial in the same directory, so the rename stays within
    // one directory and replaces an older game.apk in one step.
    partial += ".partial";
    try {
        fs::copy_file(apk, partial, fs::copy_options::overwrite_existing);
        fs::rename(partial, target);
    } catch (const fs::filesystem_error& e) {
        // The error code overload keeps a failed clean-up from throwing, so the copy's own error
        // is the one logged and rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        writeLogLine("failed " + path + ": " + e.what());
        throw;
    }
    writeLogLine("installed " + path);
    return true;
}

void HostBridge::writeLogLine(const std::string& line) {
    std::lock_guard lock(m_logMutex);
    std::ofstream log(m_installLog, std::ios::app);
    log << line << '\n';
    // The stream buffers, so a full disk may show only at the flush. A file that could not be
    // opened is caught here too, since its stream has already failed.
    if (!log.flush()) {
        throw std::runtime_error("cannot write " + m_installLog.string());
    }
}

// The C++ stand-in, found through a registry of the host Java interop.
class HostBackend : public DeviceSimulator::Backend {
public:
    explicit HostBackend(std::shared_ptr<HostBridge> bridge) : m_bridge(std::move(bridge)) {}

    std::shared_ptr<engine::IJavaInterop> javaInterop() override {
        auto interop = std::make_shared<engine::HostJavaInterop>();
        // Each call builds a new registry around the same bridge, so a permission granted during
        // one package still holds for the next.
        interop->registerClass(m_bridge->fullName(), m_bridge);
        return interop;
    }
    std::shared_ptr<engine::IJavaClass> bridgeClass() override { return m_bridge; }
    void setPermissionBehaviour(PermissionBehaviour behaviour) override {
        m_bridge->setBehaviour(behaviour);
    }
    void setPermissionDelay(std::chrono::milliseconds delay) override { m_bridge->setDelay(delay); }
    void shutdown() override { m_bridge->shutdown(); }

private:
    std::shared_ptr<HostBridge> m_bridge;
};

}  // namespace

// Absolute, as a phone's bridge reports its directory: FileUtils refuses a relative one.
DeviceSimulator::DeviceSimulator(fs::path deviceDir, PermissionBehaviour behaviour,
                                 BridgeBackend backend)
    : m_deviceDir(fs::absolute(deviceDir)) {
    fs::create_directories(filesDir());
    fs::create_directories(installedDir());
    std::error_code noLog;
    // Reading starts at the log's present end, so requests from earlier runs on the same device
    // directory are not replied to again. Without a log, file_size reports an error and the count
    // starts at 0.
    m_logRead = fs::file_size(installLog(), noLog);
    if (noLog) {
        m_logRead = 0;
    }
    if (backend == BridgeBackend::Host) {
        m_backend = std::make_unique<HostBackend>(
            std::make_shared<HostBridge>(filesDir(), installedDir(), installLog(), behaviour));
        return;
    }
    if (auto reason = jniBridgeUnavailable()) {
        // Thrown before any backend exists. The destructor does not run for a constructor that
        // throws, so it can count on m_backend being set.
        throw std::runtime_error("the JNI bridge cannot run: " + *reason);
    }
#if GI_HOSTS_JNI
    m_backend = startJniBackend(*this, behaviour);
#endif
}

DeviceSimulator::~DeviceSimulator() {
    // Stops the worker here, not when the bridge is destroyed: an interop given out earlier may
    // still share the bridge and keep it alive longer. A permission request that would be queued
    // after this throws a JavaError instead.
    m_backend->shutdown();
}

std::shared_ptr<engine::IJavaInterop> DeviceSimulator::javaInterop() const {
    return m_backend->javaInterop();
}

std::shared_ptr<engine::IJavaClass> DeviceSimulator::bridgeClass() const {
    return m_backend->bridgeClass();
}

void DeviceSimulator::registerIn(engine::HostJavaInterop& interop) const {
    // Uses the name that HostBridge passes to its base class, so a lookup finds the bridge here as
    // it does in the backend's own interop.
    interop.registerClass(std::string(installer::FileUtils::BridgeClass), bridgeClass());
}

void DeviceSimulator::setPermissionBehaviour(PermissionBehaviour behaviour) {
    m_backend->setPermissionBehaviour(behaviour);
}

std::vector<std::string> DeviceSimulator::systemInstallerReplies() {
    std::vector<std::string> replies;
    // Binary mode keeps the bytes read equal to the bytes in the file, which the count in
    // m_logRead relies on.
    std::ifstream log(installLog(), std::ios::binary);
    if (!log || !log.seekg(static_cast<std::streamoff>(m_logRead))) {
        return replies;
    }
    std::string line;
    // Only whole lines: a request being written is replied to once its line is complete.
    while (std::getline(log, line) && !log.eof()) {
        // The extra 1 is the newline that getline drops: "installed /a/game.apk" has 21 characters
        // and moves the offset by 22. A last line without its newline does not move it, so the
        // next call reads that line again from its start.
        m_logRead += line.size() + 1;
        replies.push_back(replyTo(line));
    }
    return replies;
}

// The log's line is "<what> <path>" or "<what> <path>: <reason>".
std::string DeviceSimulator::replyTo(const std::string& logLine) {
    // "refused game.apk: not an absolute path" splits into "refused", "game.apk" and "not an
    // absolute path". Where a separator is absent, find gives npos and substr takes all that is
    // left.
    const std::size_t space = logLine.find(' ');
    const std::string what = logLine.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : logLine.substr(space + 1);
    const std::size_t colon = rest.find(": ");
    const std::string path = rest.substr(0, colon);
    const std::string apk = fs::path(path).filename().string();
    const std::string reason = colon == std::string::npos ? std::string() : rest.substr(colon + 2);
    if (what == "installed") {
        // insert reports whether the path is new, which tells a first hand-over from a repeated
        // one. The whole path is compared, so an APK of the same name in another directory counts
        // as new.
        return m_installed.insert(path).second
                   ? "System installer: received " + apk + "; the game would now install."
                   : "System installer: received " + apk + " again; the game is installed.";
    }
    if (what == "refused") {
        return "System installer: refused " + apk + ": " + reason + ".";
    }
    if (what == "failed") {
        return "System installer: could not take " + apk + ": " + reason;
    }
    // A line that starts with another word is passed on whole.
    return "System installer: " + logLine;
}

void DeviceSimulator::setPermissionDelay(std::chrono::milliseconds delay) {
    m_backend->setPermissionDelay(delay);
}

}  // namespace hosts
