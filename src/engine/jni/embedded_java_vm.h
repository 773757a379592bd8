// Starts a JVM inside a desktop process (the phone has its own), for the JNI backend's tests and
// for a host that wants the real bridge code path.
#pragma once

#include <jni.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine::jni {

class EmbeddedJavaVm {
public:
    // The process's JVM, started on the first call with the class path and extra options (such
    // as "-Xcheck:jni"). A process can hold only one JVM and cannot start another once it has
    // ended, so later calls return the same JVM and their arguments are ignored; it lives until
    // the process ends. Throws JavaError when the JVM cannot start, or when the JDK's JVM library
    // that the build found cannot be loaded.
    static JavaVM* start(const std::vector<std::filesystem::path>& classPath,
                         const std::vector<std::string>& options = {});

    // The class path that makes the JNI backend's own Java half visible, as the build placed it.
    static std::filesystem::path backendClassPath();
};

}  // namespace engine::jni
