// The two backends of the device simulator's bridge share this shape: the device wires one at its
// construction and forwards its settings to it.
#pragma once

#include <chrono>
#include <memory>

#include "hosts/device_simulator.h"

namespace hosts {

class DeviceSimulator::Backend {
public:
    virtual ~Backend() = default;

    virtual std::shared_ptr<engine::IJavaInterop> javaInterop() = 0;
    virtual std::shared_ptr<engine::IJavaClass> bridgeClass() = 0;
    virtual void setPermissionBehaviour(PermissionBehaviour behaviour) = 0;
    virtual void setPermissionDelay(std::chrono::milliseconds delay) = 0;
    // Cancels the waiting answers and waits for a running one; idempotent.
    virtual void shutdown() = 0;
};

// The Java stand-in in the process's JVM (jni_device_backend.cpp, built with the JNI backend).
std::unique_ptr<DeviceSimulator::Backend> startJniBackend(const DeviceSimulator& device,
                                                          PermissionBehaviour behaviour);

}  // namespace hosts
