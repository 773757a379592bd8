// The device's bridge over JNI: the process's JVM runs the app's Java bridge class, and behind it
// com.mossbellworks.SimulatedActivity stands in for the phone's activity on the device directory.
// The host drives the activity through the same interop the installer uses.
#include <string>

#include "engine/jni/embedded_java_vm.h"
#include "engine/jni/jni_java_interop.h"
#include "engine/log.h"
#include "hosts/device_backend.h"
#include "installer/file_utils.h"

namespace hosts {

namespace {

constexpr char kSimulatedActivity[] = "com.mossbellworks.SimulatedActivity";

std::shared_ptr<engine::jni::JniJavaInterop> processInterop() {
    using engine::jni::EmbeddedJavaVm;
    // -Xrs: the JVM leaves SIGINT and SIGTERM to the host, which ends a run in order on them.
    JavaVM* vm =
        EmbeddedJavaVm::start({EmbeddedJavaVm::backendClassPath(), GI_HOSTS_JNI_JAR}, {"-Xrs"});
    return std::make_shared<engine::jni::JniJavaInterop>(vm);
}

class JniBackend : public DeviceSimulator::Backend {
public:
    JniBackend(const DeviceSimulator& device, PermissionBehaviour behaviour)
        : m_interop(processInterop()), m_activity(m_interop->findClass(kSimulatedActivity)) {
        m_activity->callStaticBool(
            "start", {device.filesDir().string(), device.installedDir().string(),
                      device.installLog().string(), std::string(permissionBehaviourName(behaviour)),
                      std::to_string(kDefaultPermissionDelay.count())});
    }
    ~JniBackend() override { shutdown(); }
    JniBackend(const JniBackend&) = delete;
    JniBackend& operator=(const JniBackend&) = delete;

    std::shared_ptr<engine::IJavaInterop> javaInterop() override { return m_interop; }
    std::shared_ptr<engine::IJavaClass> bridgeClass() override {
        return m_interop->findClass(installer::FileUtils::BridgeClass);
    }
    void setPermissionBehaviour(PermissionBehaviour behaviour) override {
        m_activity->callStaticBool("setPermissionBehaviour",
                                   {std::string(permissionBehaviourName(behaviour))});
    }
    void setPermissionDelay(std::chrono::milliseconds delay) override {
        m_activity->callStaticBool("setPermissionDelay", {std::to_string(delay.count())});
    }
    // Runs in the device's destructor, so a failure is logged rather than thrown.
    void shutdown() override {
        if (m_stopped) {
            return;
        }
        m_stopped = true;
        try {
            m_activity->callStaticBool("stop", {});
        } catch (const std::exception& e) {
            engine::logException(e);
        }
    }

private:
    std::shared_ptr<engine::jni::JniJavaInterop> m_interop;
    std::shared_ptr<engine::IJavaClass> m_activity;
    bool m_stopped = false;
};

}  // namespace

std::unique_ptr<DeviceSimulator::Backend> startJniBackend(const DeviceSimulator& device,
                                                          PermissionBehaviour behaviour) {
    return std::make_unique<JniBackend>(device, behaviour);
}

}  // namespace hosts
