#include "engine/jni/embedded_java_vm.h"

#include <dlfcn.h>
#include <jni.h>

#include <mutex>
#include <string>
#include <thread>

#include "engine/java_interop.h"

namespace engine::jni {

namespace {

// The invocation API of the JDK's JVM library. The library is opened only when a JVM is wanted,
// so that a process which never starts one (the app on its C++ bridge) does not load and
// relocate it at start-up.
struct JvmLibrary {
    using CreateJavaVm = jint (*)(JavaVM**, void**, void*);
    using GetCreatedJavaVms = jint (*)(JavaVM**, jsize, jsize*);
    CreateJavaVm createJavaVm = nullptr;
    GetCreatedJavaVms getCreatedJavaVms = nullptr;
};

template <class Function>
Function jvmFunction(void* library, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        throw JavaError(std::string("the JVM library ") + GI_JVM_LIBRARY + " has no " + name);
    }
    return reinterpret_cast<Function>(symbol);
}

// Opened once and kept: a JVM cannot be unloaded from a process.
const JvmLibrary& jvmLibrary() {
    static const JvmLibrary library = [] {
        void* handle = ::dlopen(GI_JVM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            throw JavaError(std::string("cannot load the JVM library ") + GI_JVM_LIBRARY + ": " +
                            (reason != nullptr ? reason : "unknown error") +
                            " (install the JDK with `make deps`)");
        }
        return JvmLibrary{
            jvmFunction<JvmLibrary::CreateJavaVm>(handle, "JNI_CreateJavaVM"),
            jvmFunction<JvmLibrary::GetCreatedJavaVms>(handle, "JNI_GetCreatedJavaVMs")};
    }();
    return library;
}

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
        status = jvmLibrary().createJavaVm(&vm, &env, &arguments);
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
    if (jvmLibrary().getCreatedJavaVms(&existing, 1, &count) == JNI_OK && count > 0) {
        return existing;
    }
    return createJavaVm(classPath, options);
}

std::filesystem::path EmbeddedJavaVm::backendClassPath() {
    return GI_ENGINE_JNI_JAR;
}

}  // namespace engine::jni
