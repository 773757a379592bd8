// The desktop stand-in for a phone: a device directory whose files/ is the app's external files
// directory and whose installed/ receives every APK handed to the system installer, with the
// bridge class com.mossbellworks.GameInstaller played by C++ on the host Java interop, or by Java
// code in an embedded JVM reached over JNI.
#pragma once

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class HostJavaInterop;
class IJavaClass;
class IJavaInterop;
}  // namespace engine

namespace hosts {

// How the simulated user answers a permission request.
enum class PermissionBehaviour {
    Granted,  // the request completes after a short delay, on another thread; the check is true
    Denied,   // the request completes the same way, but the check is false
    Refused,  // no request is started: requestPermissions gives false
    Never,    // the request is started and never completes
};

// The setting's names on the command line: "granted", "denied", "refused", "never".
std::string_view permissionBehaviourName(PermissionBehaviour behaviour);
std::optional<PermissionBehaviour> permissionBehaviourFromName(std::string_view name);

// How long a permission request waits before its Runnable runs, unless set otherwise.
inline constexpr std::chrono::milliseconds kDefaultPermissionDelay{200};

// Which code answers the bridge class's calls.
enum class BridgeBackend {
    Host,  // C++ registered in the host Java interop
    Jni,   // com.mossbellworks.SimulatedActivity behind the Java bridge class, in an embedded JVM
};

// The backend's names on the command line: "host", "jni".
std::string_view bridgeBackendName(BridgeBackend backend);
std::ostream& operator<<(std::ostream& out, BridgeBackend backend);

// Why the JNI backend cannot run in this build (built without it, or under ThreadSanitizer, which
// cannot follow the JVM's own synchronisation); no value when it can.
std::optional<std::string> jniBridgeUnavailable();

class DeviceSimulator {
public:
    // Creates deviceDir with files/ and installed/ when missing; a relative deviceDir is taken
    // from the working directory at construction. The JNI backend starts the process's JVM on
    // first use; one device at a time can use it. Throws when the backend cannot start.
    DeviceSimulator(std::filesystem::path deviceDir, PermissionBehaviour behaviour,
                    BridgeBackend backend = BridgeBackend::Host);
    // Cancels the callbacks that are still waiting (they never run) and waits for one that is
    // running. Permission requests afterwards fail with a JavaError.
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // An interop in which the app finds the bridge class by its name, as it would on the phone:
    // on the host backend a fresh registry holding only the stand-in, on the JNI backend the
    // embedded JVM's.
    std::shared_ptr<engine::IJavaInterop> javaInterop() const;
    // The bridge class on the device's backend; registerIn adds it to a registry under its name.
    std::shared_ptr<engine::IJavaClass> bridgeClass() const;
    void registerIn(engine::HostJavaInterop& interop) const;

    // Later requests follow the new behaviour; safe from any thread.
    void setPermissionBehaviour(PermissionBehaviour behaviour);
    // How long a request waits before its Runnable runs (kDefaultPermissionDelay at first).
    void setPermissionDelay(std::chrono::milliseconds delay);

    const std::filesystem::path& deviceDir() const { return m_deviceDir; }
    std::filesystem::path filesDir() const { return m_deviceDir / "files"; }
    std::filesystem::path installedDir() const { return m_deviceDir / "installed"; }
    // One line per installGame request: "installed <path>" or "refused <path>: <reason>".
    std::filesystem::path installLog() const { return installedDir() / "install.log"; }

    // What the simulated system installer says to the user about each request since the last
    // call, one line each, in the order they came: on a phone it would take over the screen.
    // Read from the install log, which both backends write; call on one thread.
    std::vector<std::string> systemInstallerReplies();

    // What answers the bridge class's calls: the C++ stand-in or the Java one.
    class Backend;

private:
    std::string replyTo(const std::string& logLine);

    std::filesystem::path m_deviceDir;
    std::unique_ptr<Backend> m_backend;
    std::uintmax_t m_logRead = 0;       // the install log's bytes already replied to
    std::set<std::string> m_installed;  // the APKs installed since this device was made
};

}  // namespace hosts
