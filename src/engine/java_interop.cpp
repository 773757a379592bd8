/*
 * Builds a JNI descriptor from the argument types in order, then the result: a string and a
 * Runnable returning Boolean give "(Ljava/lang/String;Ljava/lang/Runnable;)Z".
 */
#include "engine/java_interop.h"

namespace engine {

namespace {

// std::visit needs an overload for each alternative of JavaArgument, so a type added there needs
// one here.
struct DescriptorOf {
    const char* operator()(const std::string&) const { return "Ljava/lang/String;"; }
    const char* operator()(const std::shared_ptr<JavaRunnable>&) const {
        return "Ljava/lang/Runnable;";
    }
};

}  // namespace

std::string javaDescriptor(const std::vector<JavaArgument>& arguments, JavaResult result) {
    std::string descriptor = "(";
    for (const auto& argument : arguments) {
        descriptor += std::visit(DescriptorOf{}, argument);
    }
    descriptor += ')';
    descriptor += result == JavaResult::String ? "Ljava/lang/String;" : "Z";
    return descriptor;
}

}  // namespace engine
