// The host backend of the Java interop: a registry of C++ stand-ins for Java classes, filled by
// the desktop device simulator (and by tests with scripted classes).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/java_interop.h"

namespace engine {

class HostJavaInterop : public IJavaInterop {
public:
    // Makes the class findable by its full name, replacing one registered before under that name.
    void registerClass(std::string fullName, std::shared_ptr<IJavaClass> javaClass);
    void unregisterClass(std::string_view fullName);

    std::shared_ptr<IJavaClass> findClass(std::string_view fullName) override;

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<IJavaClass>, std::less<>> m_classes;
};

// A C++ stand-in of a Java class: a table of static methods, each found by its name and its
// descriptor as JNI would find it, so that a call with the wrong arguments or result fails here
// as it would on the phone. Thread-safe once its methods are defined.
class HostJavaClass : public IJavaClass {
public:
    using StringMethod = std::function<std::optional<std::string>(std::vector<JavaArgument>&)>;
    using BoolMethod = std::function<bool(std::vector<JavaArgument>&)>;

    explicit HostJavaClass(std::string fullName);

    // descriptor: as javaDescriptor gives it, e.g. "()Ljava/lang/String;" or
    // "(Ljava/lang/Runnable;)Z".
    void defineString(std::string name, std::string descriptor, StringMethod method);
    void defineBool(std::string name, std::string descriptor, BoolMethod method);

    // A method that throws reports a JavaError; a JavaError it throws passes unchanged.
    std::optional<std::string> callStaticString(std::string_view method,
                                                std::vector<JavaArgument> arguments) override;
    bool callStaticBool(std::string_view method, std::vector<JavaArgument> arguments) override;

    const std::string& fullName() const { return m_fullName; }

private:
    template <class Method>
    Method find(const std::map<std::string, Method, std::less<>>& methods, std::string_view method,
                const std::vector<JavaArgument>& arguments, JavaResult result) const;

    std::string m_fullName;
    mutable std::mutex m_mutex;
    std::map<std::string, StringMethod, std::less<>> m_stringMethods;
    std::map<std::string, BoolMethod, std::less<>> m_boolMethods;
};

}  // namespace engine
