// The desktop stand-in for a phone: a device directory whose files/ is the app's external files
// directory and whose installed/ receives every APK handed to the system installer, with the
// bridge class com.mossbellworks.GameInstaller played by C++ on the host Java interop.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace engine {
class HostJavaInterop;
class IJavaClass;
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

class DeviceSimulator {
public:
    // Creates deviceDir with files/ and installed/ when missing; a relative deviceDir is taken
    // from the working directory at construction.
    DeviceSimulator(std::filesystem::path deviceDir, PermissionBehaviour behaviour);
    // Cancels the callbacks that are still waiting (they never run) and joins the thread that
    // runs them. Calls on the bridge class afterwards fail with a JavaError.
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // The stand-in bridge class; registerIn adds it to an interop under its Java name.
    std::shared_ptr<engine::IJavaClass> bridgeClass() const;
    void registerIn(engine::HostJavaInterop& interop) const;

    // Later requests follow the new behaviour; safe from any thread.
    void setPermissionBehaviour(PermissionBehaviour behaviour);
    // How long a request waits before its Runnable runs (default 200 ms).
    void setPermissionDelay(std::chrono::milliseconds delay);

    const std::filesystem::path& deviceDir() const { return m_deviceDir; }
    std::filesystem::path filesDir() const { return m_deviceDir / "files"; }
    std::filesystem::path installedDir() const { return m_deviceDir / "installed"; }
    // One line per installGame request: "installed <path>" or "refused <path>: <reason>".
    std::filesystem::path installLog() const { return installedDir() / "install.log"; }

    class Bridge;

private:
    std::filesystem::path m_deviceDir;
    std::shared_ptr<Bridge> m_bridge;
};

}  // namespace hosts
