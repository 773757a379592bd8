#include "engine/host_java_interop.h"

#include <exception>

namespace engine {

void HostJavaInterop::registerClass(std::string fullName, std::shared_ptr<IJavaClass> javaClass) {
    std::lock_guard lock(m_mutex);
    m_classes.insert_or_assign(std::move(fullName), std::move(javaClass));
}

void HostJavaInterop::unregisterClass(std::string_view fullName) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_classes.find(fullName); found != m_classes.end()) {
        // Drops only the registry's reference; a class that findClass() has already handed out
        // lives on with its holder.
        m_classes.erase(found);
    }
}

std::shared_ptr<IJavaClass> HostJavaInterop::findClass(std::string_view fullName) {
    std::lock_guard lock(m_mutex);
    auto found = m_classes.find(fullName);
    // A null pointer registered under the name counts as no class.
    if (found == m_classes.end() || !found->second) {
        throw JavaError("java.lang.NoClassDefFoundError: " + std::string(fullName));
    }
    return found->second;
}

HostJavaClass::HostJavaClass(std::string fullName) : m_fullName(std::move(fullName)) {}

void HostJavaClass::defineString(std::string name, std::string descriptor, StringMethod method) {
    std::lock_guard lock(m_mutex);
    // The key is the two joined, such as "getId()Ljava/lang/String;", so overloads with different
    // arguments sit side by side.
    m_stringMethods.insert_or_assign(name + descriptor, std::move(method));
}

void HostJavaClass::defineBool(std::string name, std::string descriptor, BoolMethod method) {
    std::lock_guard lock(m_mutex);
    m_boolMethods.insert_or_assign(name + descriptor, std::move(method));
}

template <class Method>
Method HostJavaClass::find(const std::map<std::string, Method, std::less<>>& methods,
                           std::string_view method, const std::vector<JavaArgument>& arguments,
                           JavaResult result) const {
    const std::string descriptor = javaDescriptor(arguments, result);
    std::lock_guard lock(m_mutex);
    auto found = methods.find(std::string(method) + descriptor);
    // An empty function counts as missing; calling it would throw std::bad_function_call instead.
    if (found == methods.end() || !found->second) {
        throw JavaError("java.lang.NoSuchMethodError: " + m_fullName + "." + std::string(method) +
                        descriptor);
    }
    // A copy, so that a method redefined meanwhile does not disturb a call in progress.
    return found->second;
}

namespace {

// A stand-in method fails as a Java method would: with an exception the caller sees as JavaError.
template <class Call>
auto callAsJava(const std::string& where, Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const JavaError&) {
        // JavaError is itself a std::exception, so it must be caught first or the handler below
        // would wrap it again.
        throw;
    } catch (const std::exception& e) {
        throw JavaError("java.lang.RuntimeException in " + where + ": " + e.what());
    }
}

}  // namespace

std::optional<std::string> HostJavaClass::callStaticString(std::string_view method,
                                                           std::vector<JavaArgument> arguments) {
    const auto found = find(m_stringMethods, method, arguments, JavaResult::String);
    // m_mutex is free again here, so a method may define or call others on this same object
    // without deadlock.
    return callAsJava(m_fullName + "." + std::string(method), [&] { return found(arguments); });
}

bool HostJavaClass::callStaticBool(std::string_view method, std::vector<JavaArgument> arguments) {
    const auto found = find(m_boolMethods, method, arguments, JavaResult::Boolean);
    return callAsJava(m_fullName + "." + std::string(method), [&] { return found(arguments); });
}

}  // namespace engine
