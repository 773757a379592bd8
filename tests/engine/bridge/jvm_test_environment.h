// The JVM that the JNI tests share: one per process, started on first use with the backend's and
// the tests' Java classes, and -Xcheck:jni so that a misuse of JNI fails loudly.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/jni/embedded_java_vm.h"
#include "engine/jni/jni_java_interop.h"

namespace jvm_test {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the JVM's own synchronisation and reports its threads' work as races.
inline constexpr bool kUsable = false;
#else
inline constexpr bool kUsable = true;
#endif

// Kept for the whole process: the JVM cannot be stopped and started again.
inline std::shared_ptr<engine::jni::JniJavaInterop> interop() {
    static auto* shared = new std::shared_ptr<engine::jni::JniJavaInterop>(
        std::make_shared<engine::jni::JniJavaInterop>(engine::jni::EmbeddedJavaVm::start(
            {engine::jni::EmbeddedJavaVm::backendClassPath(), GI_BRIDGE_TEST_JAR},
            {"-Xcheck:jni"})));
    return *shared;
}

}  // namespace jvm_test

#define GI_REQUIRE_JVM()                                                \
    do {                                                                \
        if (!jvm_test::kUsable) {                                       \
            GTEST_SKIP() << "the JVM cannot run under ThreadSanitizer"; \
        }                                                               \
    } while (false)
