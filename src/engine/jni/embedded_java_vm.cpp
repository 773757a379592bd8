#include "engine/jni/embedded_java_vm.h"

#include <jni.h>

#include <mutex>
#include <thread>

#include "engine/java_interop.h"

namespace engine::jni {

namespace {

std::string classPathOption(const std::vector<std::filesystem::path>& classPath) {
    std::string option = "-Djava.class.path=";
    for (std::size_t i = 0; i < classPath.size(); ++i) {
        option += (i ? ":" : "") + classPath[i].string();
    }
    return option;
}

JavaVM* createJavaVm(const std::vector<std::filesystem::path>& classPath,
                     const std::vector<std::string>& options) {
    std::vector<std::string> texts{classPathOption(classPath)};
    texts.insert(texts.end(), options.begin(), options.end());
    std::vector<JavaVMOption> vmOptions;
    for (auto& text : texts) {
        vmOptions.push_back(JavaVMOption{text.data(), nullptr});
    }
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_6;
    arguments.nOptions = static_cast<jint>(vmOptions.size());
    arguments.options = vmOptions.data();
    arguments.ignoreUnrecognized = JNI_FALSE;

    // Not on the calling thread: the JVM wants to manage the stack of the thread that creates it,
    // and a process's first thread has a stack it cannot manage. The creating thread detaches
    // before it ends; other threads attach as they need.
    JavaVM* vm = nullptr;
    jint status = JNI_ERR;
    std::thread creator([&] {
        void* env = nullptr;
        status = JNI_CreateJavaVM(&vm, &env, &arguments);
        if (status == JNI_OK) {
            vm->DetachCurrentThread();
        }
    });
    creator.join();
    if (status != JNI_OK) {
        throw JavaError("cannot start a JVM (JNI error " + std::to_string(status) + ")");
    }
    return vm;
}

}  // namespace

JavaVM* EmbeddedJavaVm::start(const std::vector<std::filesystem::path>& classPath,
                              const std::vector<std::string>& options) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    JavaVM* existing = nullptr;
    jsize count = 0;
    if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count > 0) {
        return existing;
    }
    return createJavaVm(classPath, options);
}

std::filesystem::path EmbeddedJavaVm::backendClassPath() {
    return GI_ENGINE_JNI_JAR;
}

}  // namespace engine::jni
