// The native side of com.mossbellworks.engine.NativeRunnable: callbacks kept under handles that the
// Java objects carry, and the two native methods that run and release them.
#pragma once

#include <jni.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/java_interop.h"

namespace engine::jni {

// Process-wide, since the JVM calls the natives without any context; it is never destroyed, so a
// Java thread that runs or releases a handle during the process's exit finds it still there.
class NativeCallbacks {
public:
    static NativeCallbacks& instance();

    jlong add(std::shared_ptr<JavaRunnable> runnable);
    std::shared_ptr<JavaRunnable> find(jlong handle) const;
    void remove(jlong handle);
    std::size_t size() const;

    // Binds NativeRunnable's natives; JavaError when the class does not have them.
    static void registerNatives(JNIEnv* env, jclass nativeRunnable);

private:
    NativeCallbacks() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<jlong, std::shared_ptr<JavaRunnable>> m_callbacks;
    jlong m_next = 1;
};

}  // namespace engine::jni
