// Helpers for the JNI backend's own sources (this header includes jni.h and stays inside the
// backend): the current thread's JNIEnv, local reference frames, Java exceptions as JavaError,
// and strings converted through UTF-16 so that every character survives.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

namespace engine::jni {

// The JNIEnv of the calling thread. A native thread is attached on first use and detached when
// it ends; a thread that was attached already (the JVM's own, or one attached by its owner) is
// left as it is.
JNIEnv* currentEnv(JavaVM* vm);

// Frees the local references made inside a scope, however it ends. Native threads stay attached
// for their whole life, so their local references would otherwise pile up.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* m_env;
};

// Throws JavaError when a Java exception is pending: "<context>: <the exception's toString()>".
// The exception is cleared first, so the thread can go on using JNI.
void throwIfPending(JNIEnv* env, std::string_view context);

jstring toJavaString(JNIEnv* env, std::string_view utf8);
std::string fromJavaString(JNIEnv* env, jstring text);

// Raises a Java exception of the named class for native code about to return to Java.
void throwJava(JNIEnv* env, const char* className, const std::string& message);

}  // namespace engine::jni
