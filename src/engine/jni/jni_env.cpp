/*
 * Gets a thread its JNIEnv and carries strings and errors between C++ and Java. throwIfPending
 * turns a pending Java exception into a JavaError after a JNI call, while throwJava raises a Java
 * exception for native code about to return. Strings cross as UTF-16 in both directions, because
 * JNI's own UTF functions use a modified UTF-8.
 */
#include "engine/jni/jni_env.h"

#include <vector>

#include "brisk/text/utf.h"
#include "engine/java_interop.h"

namespace engine::jni {

namespace {

// Detaches the thread at its end, when this code attached it.
struct Attachment {
    // Stays null on a thread that something else attached, so the destructor leaves such a thread
    // attached.
    JavaVM* vm = nullptr;
    ~Attachment() {
        if (vm) {
            vm->DetachCurrentThread();
        }
    }
};

thread_local Attachment t_attachment;

}  // namespace

JNIEnv* currentEnv(JavaVM* vm) {
    void* env = nullptr;
    const jint status = vm->GetEnv(&env, JNI_VERSION_1_6);
    if (status == JNI_OK) {
        return static_cast<JNIEnv*>(env);
    }
    // Being detached is the one failure that attaching can cure.
    if (status != JNI_EDETACHED) {
        throw JavaError("the JVM does not offer JNI 1.6 on this thread");
    }
    char name[] = "native";
    JavaVMAttachArgs arguments{JNI_VERSION_1_6, name, nullptr};
    if (vm->AttachCurrentThread(&env, &arguments) != JNI_OK) {
        throw JavaError("cannot attach this thread to the JVM");
    }
    // Set only after the attach succeeded; from here on the end of the thread detaches it.
    t_attachment.vm = vm;
    return static_cast<JNIEnv*>(env);
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : m_env(env) {
    // A failed push leaves an OutOfMemoryError pending, which is cleared because the JavaError
    // replaces it. The destructor does not run when the constructor throws, so no pop happens
    // without its push.
    if (m_env->PushLocalFrame(capacity) != JNI_OK) {
        m_env->ExceptionClear();
        throw JavaError("java.lang.OutOfMemoryError: no room for local references");
    }
}

LocalFrame::~LocalFrame() {
    m_env->PopLocalFrame(nullptr);
}

namespace {

// Needs a thread with no exception pending, and leaves its local references to the caller's frame.
// A toString() that throws or returns null gives the fixed text.
std::string describeThrowable(JNIEnv* env, jthrowable error) {
    const std::string unknown = "a Java exception that cannot describe itself";
    jclass objectClass = env->FindClass("java/lang/Object");
    jmethodID toString =
        objectClass ? env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;") : nullptr;
    if (!toString) {
        env->ExceptionClear();
        return unknown;
    }
    auto text = static_cast<jstring>(env->CallObjectMethod(error, toString));
    if (env->ExceptionCheck() || !text) {
        env->ExceptionClear();
        return unknown;
    }
    return fromJavaString(env, text);
}

}  // namespace

void throwIfPending(JNIEnv* env, std::string_view context) {
    if (!env->ExceptionCheck()) {
        return;
    }
    // The reference is taken before clearing, which would lose the exception, and clearing comes
    // before the description, since JNI forbids most calls while one is pending.
    jthrowable error = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string description;
    {
        LocalFrame frame(env, 8);
        description = describeThrowable(env, error);
    }
    env->DeleteLocalRef(error);
    throw JavaError(std::string(context) + ": " + description);
}

jstring toJavaString(JNIEnv* env, std::string_view utf8) {
    const std::u16string text = brisk::text::fromUtf8(utf8);
    // jchar and char16_t are distinct types of the same width, so the units are copied over one by
    // one.
    const std::vector<jchar> units(text.begin(), text.end());
    auto result = env->NewString(units.data(), static_cast<jsize>(units.size()));
    throwIfPending(env, "NewString");
    return result;
}

std::string fromJavaString(JNIEnv* env, jstring text) {
    // Counts UTF-16 units, not characters: a character outside the basic plane counts as 2.
    const jsize length = env->GetStringLength(text);
    std::vector<jchar> units(static_cast<std::size_t>(length));
    env->GetStringRegion(text, 0, length, units.data());
    throwIfPending(env, "GetStringRegion");
    return brisk::text::toUtf8(std::u16string(units.begin(), units.end()));
}

void throwJava(JNIEnv* env, const char* className, const std::string& message) {
    // Built from a Java string rather than with ThrowNew, which wants modified UTF-8.
    if (env->PushLocalFrame(8) != JNI_OK) {
        return;  // the OutOfMemoryError is pending and goes to Java instead
    }
    jclass errorClass = env->FindClass(className);
    jmethodID constructor =
        errorClass ? env->GetMethodID(errorClass, "<init>", "(Ljava/lang/String;)V") : nullptr;
    jstring text = nullptr;
    if (constructor) {
        const std::u16string units16 = brisk::text::fromUtf8(message);
        const std::vector<jchar> units(units16.begin(), units16.end());
        text = env->NewString(units.data(), static_cast<jsize>(units.size()));
    }
    if (text) {
        auto error = static_cast<jthrowable>(env->NewObject(errorClass, constructor, text));
        if (error) {
            env->Throw(error);
        }
    }
    // The exception stays pending after its local reference is popped, whether it is the one
    // thrown here or one left by a failed step above.
    env->PopLocalFrame(nullptr);
}

}  // namespace engine::jni
