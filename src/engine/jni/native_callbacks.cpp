/*
 * Keeps C++ callbacks alive while Java knows them only by number, and supplies the natives that
 * run and release them. A mutex guards the map, but callbacks run and are released outside it, so
 * a callback may itself add or remove entries without deadlock.
 */
#include "engine/jni/native_callbacks.h"

#include "engine/jni/jni_env.h"
#include "engine/log.h"

namespace engine::jni {

NativeCallbacks& NativeCallbacks::instance() {
    static auto* callbacks = new NativeCallbacks;
    return *callbacks;
}

jlong NativeCallbacks::add(std::shared_ptr<JavaRunnable> runnable) {
    std::lock_guard lock(m_mutex);
    // Handles count up from 1 and are not reused, so a stale one finds nothing instead of another
    // callback.
    const jlong handle = m_next++;
    m_callbacks.emplace(handle, std::move(runnable));
    return handle;
}

// Returns a shared owner, so a callback that is running survives its removal by another thread.
std::shared_ptr<JavaRunnable> NativeCallbacks::find(jlong handle) const {
    std::lock_guard lock(m_mutex);
    auto found = m_callbacks.find(handle);
    return found == m_callbacks.end() ? nullptr : found->second;
}

void NativeCallbacks::remove(jlong handle) {
    std::shared_ptr<JavaRunnable> released;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_callbacks.find(handle);
        if (found == m_callbacks.end()) {
            // An unknown handle is ignored, so a second release does nothing.
            return;
        }
        released = std::move(found->second);
        m_callbacks.erase(found);
    }
    // The callback's captures are destroyed here, outside the lock.
}

std::size_t NativeCallbacks::size() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.size();
}

namespace {

// Nothing may unwind into the JVM's frames: a C++ error becomes a Java exception of the caller.
void JNICALL runNative(JNIEnv* env, jclass, jlong handle) {
    auto runnable = NativeCallbacks::instance().find(handle);
    if (!runnable) {
        throwJava(env, "java/lang/IllegalStateException", "the native callback was released");
        return;
    }
    try {
        runnable->run();
    } catch (const std::exception& e) {
        throwJava(env, "java/lang/RuntimeException", describe(e));
    } catch (...) {
        throwJava(env, "java/lang/RuntimeException", "unknown native error");
    }
}

void JNICALL releaseNative(JNIEnv*, jclass, jlong handle) {
    NativeCallbacks::instance().remove(handle);
}

}  // namespace

void NativeCallbacks::registerNatives(JNIEnv* env, jclass nativeRunnable) {
    // JNINativeMethod has non-const char pointers, hence arrays rather than literals.
    char run[] = "run";
    char release[] = "release";
    char signature[] = "(J)V";
    const JNINativeMethod methods[] = {
        {run, signature, reinterpret_cast<void*>(&runNative)},
        {release, signature, reinterpret_cast<void*>(&releaseNative)},
    };
    // A class without a matching method leaves a NoSuchMethodError pending, which the next line
    // turns into a JavaError.
    env->RegisterNatives(nativeRunnable, methods, 2);
    throwIfPending(env, "registering the natives of NativeRunnable");
}

}  // namespace engine::jni
