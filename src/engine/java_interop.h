// Java interop: a handle on a Java class by its full name, static calls on it with Java strings and
// Runnables as arguments, and native callbacks that the Java side runs as a java.lang.Runnable.
// Two backends implement it: JNI (engine_jni, the phone's path) and the host registry
// (host_java_interop.h), where the desktop device simulator registers its stand-in classes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// Every failure of the bridge: a class or method that is not there, a Java exception (its class
// and message are in what()), a call the backend cannot make.
class JavaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A native callback handed to Java as a java.lang.Runnable. The Java side may run it on any of its
// threads, any number of times, so the function must be safe to run off the main thread. An
// exception that leaves it becomes a Java exception on the JNI backend and a JavaError on the host
// backend; callers that must not fail catch inside.
class JavaRunnable {
public:
    explicit JavaRunnable(std::function<void()> run) : m_run(std::move(run)) {}
    void run() const {
        if (m_run) {
            m_run();
        }
    }

private:
    std::function<void()> m_run;
};

// An argument of a static call: a Java string (UTF-8 here; the backend converts) or a Runnable.
using JavaArgument = std::variant<std::string, std::shared_ptr<JavaRunnable>>;

// The result types a static call may have.
enum class JavaResult { String, Boolean };

// The JNI method descriptor of a static call with these arguments and this result, for example
// "(Ljava/lang/Runnable;)Z". Both backends look methods up by name and descriptor.
std::string javaDescriptor(const std::vector<JavaArgument>& arguments, JavaResult result);

// A handle on one Java class. Calls may come from any thread; each throws JavaError on failure.
class IJavaClass {
public:
    virtual ~IJavaClass() = default;
    // A static method returning java.lang.String; a Java null is no value.
    virtual std::optional<std::string> callStaticString(std::string_view method,
                                                        std::vector<JavaArgument> arguments) = 0;
    // A static method returning boolean.
    virtual bool callStaticBool(std::string_view method, std::vector<JavaArgument> arguments) = 0;
};

class IJavaInterop {
public:
    virtual ~IJavaInterop() = default;
    // The class by its full name with dots ("com.example.Bridge"); JavaError when there is none.
    virtual std::shared_ptr<IJavaClass> findClass(std::string_view fullName) = 0;
};

}  // namespace engine
