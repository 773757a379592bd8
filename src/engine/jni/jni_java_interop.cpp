/*
 * Calls static Java methods from C++ by name and hands C++ callbacks to Java as NativeRunnable
 * objects. The constructor fills a shared Context with the class loader and NativeRunnable's class
 * and constructor; findClass loads a class through that loader and wraps it in a handle that
 * shares the Context. A call on the handle derives the method's descriptor from its arguments,
 * converts them, invokes the method and turns a pending Java exception into a JavaError.
 * References that must outlast a call are global; the others belong to a LocalFrame.
 */
#include "engine/jni/jni_java_interop.h"

#include <vector>

#include "engine/jni/jni_env.h"
#include "engine/jni/native_callbacks.h"

namespace engine::jni {

// What every class handle needs; shared, so handles outlive the interop that made them.
struct JniJavaInterop::Context {
    JavaVM* vm = nullptr;
    // A global reference, like runnableClass: a local one would end with the constructor's frame
    // and be valid on one thread only. The method IDs are not references and need no release.
    jobject loader = nullptr;
    jmethodID loadClass = nullptr;
    jclass runnableClass = nullptr;
    jmethodID runnableConstructor = nullptr;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Runs on whichever thread drops the last owner, so it asks for that thread's own JNIEnv,
    // attaching the thread if need be.
    ~Context() {
        try {
            JNIEnv* env = currentEnv(vm);
            env->DeleteGlobalRef(loader);
            env->DeleteGlobalRef(runnableClass);
        } catch (const JavaError&) {
            // The thread cannot reach the JVM any more; the references go with the JVM.
        }
    }

    // loadClass takes the dotted name ("java.lang.String"), where FindClass wants slashes. The
    // name and the returned class are local references, so the caller must have a frame open. A
    // class that is not found arrives as a JavaError through throwIfPending.
    jclass load(JNIEnv* env, std::string_view fullName) const {
        jstring name = toJavaString(env, fullName);
        auto found = static_cast<jclass>(env->CallObjectMethod(loader, loadClass, name));
        throwIfPending(env, "loading class " + std::string(fullName));
        return found;
    }
};

namespace {

constexpr char kNativeRunnable[] = "com.mossbellworks.engine.NativeRunnable";

template <class T>
T globalRef(JNIEnv* env, T local) {
    auto global = static_cast<T>(env->NewGlobalRef(local));
    // A null result need not come with a pending exception (a null local gives null too), so the
    // second throw covers that case.
    if (!global) {
        throwIfPending(env, "NewGlobalRef");
        throw JavaError("NewGlobalRef failed");
    }
    return global;
}

// Leaves its local references to the caller's frame. Without a given loader it asks
// NativeRunnable's class for its own; a null answer, which Java gives for a bootstrap class, ends
// in globalRef's JavaError.
void bindLoader(JNIEnv* env, JniJavaInterop::Context& context, jobject classLoader) {
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    throwIfPending(env, "java.lang.ClassLoader");
    context.loadClass =
        env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    throwIfPending(env, "ClassLoader.loadClass");
    if (classLoader) {
        context.loader = globalRef(env, classLoader);
        return;
    }
    jclass runnable = env->FindClass("com/mossbellworks/engine/NativeRunnable");
    throwIfPending(env, kNativeRunnable);
    jclass classClass = env->FindClass("java/lang/Class");
    throwIfPending(env, "java.lang.Class");
    jmethodID getClassLoader =
        env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    throwIfPending(env, "Class.getClassLoader");
    jobject loader = env->CallObjectMethod(runnable, getClassLoader);
    throwIfPending(env, "Class.getClassLoader");
    context.loader = globalRef(env, loader);
}

class JniJavaClass : public IJavaClass {
public:
    // Takes ownership of javaClass, which must be a global reference, since the destructor deletes
    // it as one.
    JniJavaClass(std::shared_ptr<const JniJavaInterop::Context> context, jclass javaClass,
                 std::string fullName)
        : m_context(std::move(context)), m_class(javaClass), m_fullName(std::move(fullName)) {}
    ~JniJavaClass() override {
        try {
            currentEnv(m_context->vm)->DeleteGlobalRef(m_class);
        } catch (const JavaError&) {
            // The thread cannot reach the JVM any more; the reference goes with the JVM.
        }
    }
    JniJavaClass(const JniJavaClass&) = delete;
    JniJavaClass& operator=(const JniJavaClass&) = delete;

    std::optional<std::string> callStaticString(std::string_view method,
                                                std::vector<JavaArgument> arguments) override {
        JNIEnv* env = currentEnv(m_context->vm);
        // Opened before prepare, whose strings and runnables are local references. The capacity
        // allows one for each argument and 8 more: two arguments give 10.
        LocalFrame frame(env, static_cast<jint>(arguments.size()) + 8);
        const Call call = prepare(env, method, arguments, JavaResult::String);
        auto result = static_cast<jstring>(
            env->CallStaticObjectMethodA(m_class, call.method, call.values.data()));
        throwIfPending(env, call.where);
        // A Java null becomes nullopt, which keeps it apart from an empty string.
        if (!result) {
            return std::nullopt;
        }
        return fromJavaString(env, result);
    }

    bool callStaticBool(std::string_view method, std::vector<JavaArgument> arguments) override {
        JNIEnv* env = currentEnv(m_context->vm);
        LocalFrame frame(env, static_cast<jint>(arguments.size()) + 8);
        const Call call = prepare(env, method, arguments, JavaResult::Boolean);
        const jboolean result =
            env->CallStaticBooleanMethodA(m_class, call.method, call.values.data());
        throwIfPending(env, call.where);
        return result == JNI_TRUE;
    }

private:
    // A call ready to invoke. The objects in values are local references, valid only inside the
    // frame of the method that called prepare; where names the class, method and descriptor for
    // error messages.
    struct Call {
        std::string where;
        jmethodID method;
        std::vector<jvalue> values;
    };

    Call prepare(JNIEnv* env, std::string_view method, const std::vector<JavaArgument>& arguments,
                 JavaResult result) const {
        const std::string name(method);
        const std::string descriptor = javaDescriptor(arguments, result);
        Call call{m_fullName + "." + name + descriptor, nullptr, {}};
        // Looked up before the arguments are converted, so a missing method throws before any
        // callback has been registered.
        call.method = env->GetStaticMethodID(m_class, name.c_str(), descriptor.c_str());
        throwIfPending(env, call.where);
        for (const auto& argument : arguments) {
            call.values.push_back(toJava(env, argument));
        }
        return call;
    }

    jvalue toJava(JNIEnv* env, const JavaArgument& argument) const {
        // Zeroed, so returning it untouched passes null.
        jvalue value{};
        if (const auto* text = std::get_if<std::string>(&argument)) {
            value.l = toJavaString(env, *text);
            return value;
        }
        const auto& runnable = std::get<std::shared_ptr<JavaRunnable>>(argument);
        if (!runnable) {
            return value;  // a Java null
        }
        auto& callbacks = NativeCallbacks::instance();
        // The Java object's constructor takes the handle, so the callback is registered first.
        // When the object cannot be created, the entry is removed again, or the callback would
        // stay registered with no object to release it.
        const jlong handle = callbacks.add(runnable);
        value.l = env->NewObject(m_context->runnableClass, m_context->runnableConstructor, handle);
        if (!value.l) {
            callbacks.remove(handle);
            throwIfPending(env, kNativeRunnable);
            throw JavaError("cannot create a NativeRunnable");
        }
        return value;
    }

    std::shared_ptr<const JniJavaInterop::Context> m_context;
    jclass m_class;
    std::string m_fullName;
};

}  // namespace

JniJavaInterop::JniJavaInterop(JavaVM* vm, jobject classLoader)
    : m_context(std::make_shared<Context>()) {
    // Set before anything that can throw, because the Context's destructor needs it.
    m_context->vm = vm;
    JNIEnv* env = currentEnv(vm);
    LocalFrame frame(env, 16);
    bindLoader(env, *m_context, classLoader);
    // Loaded through the bound loader even if bindLoader already found it, because the same name
    // from another loader is a different class, with its own constructor and natives.
    jclass runnable = m_context->load(env, kNativeRunnable);
    m_context->runnableClass = globalRef(env, runnable);
    m_context->runnableConstructor = env->GetMethodID(runnable, "<init>", "(J)V");
    throwIfPending(env, std::string(kNativeRunnable) + ".<init>(J)V");
    NativeCallbacks::registerNatives(env, runnable);
}

std::shared_ptr<IJavaClass> JniJavaInterop::findClass(std::string_view fullName) {
    JNIEnv* env = currentEnv(m_context->vm);
    LocalFrame frame(env, 8);
    jclass found = m_context->load(env, fullName);
    // The loaded class is a local reference that ends with this frame, so the handle gets a global
    // one. Nothing is cached: finding one name twice gives two independent handles.
    return std::make_shared<JniJavaClass>(m_context, globalRef(env, found), std::string(fullName));
}

std::size_t JniJavaInterop::liveCallbacks() {
    return NativeCallbacks::instance().size();
}

}  // namespace engine::jni
