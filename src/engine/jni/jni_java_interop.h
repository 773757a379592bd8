// The JNI backend of the Java interop, for a JVM that is running in the process (the phone's, or
// on the desktop one started by EmbeddedJavaVm). Classes are loaded through one class loader, so
// that threads the JVM did not start find the app's classes as the main thread does.
#pragma once

#include <jni.h>

#include <cstddef>
#include <memory>

#include "engine/java_interop.h"

namespace engine::jni {

class JniJavaInterop : public IJavaInterop {
public:
    // classLoader: the loader that sees the app's classes (on the phone, the activity's); without
    // one, the loader of com.mossbellworks.engine.NativeRunnable as the calling thread finds it.
    // Binds NativeRunnable's natives. Throws JavaError when NativeRunnable is not there.
    explicit JniJavaInterop(JavaVM* vm, jobject classLoader = nullptr);

    std::shared_ptr<IJavaClass> findClass(std::string_view fullName) override;

    // Callbacks handed to Java that the JVM has not released yet.
    static std::size_t liveCallbacks();

    struct Context;

private:
    std::shared_ptr<Context> m_context;
};

}  // namespace engine::jni
