/*
 * Builds the texts of the library's errors and hands each to its standard exception base, so that
 * what() returns it; argument errors also keep the bare message and the parameter name apart.
 */
#include "brisk/text/errors.h"

#include <utility>

namespace brisk::text {

namespace {

std::string describeArgument(const std::string& message, const std::string& paramName) {
    if (paramName.empty()) {
        return message;
    }
    return message + " (Parameter '" + paramName + "')";
}

}  // namespace

// The base is initialized before the members, so describeArgument reads both strings before they
// are moved from.
ArgumentError::ArgumentError(std::string message, std::string paramName)
    : std::invalid_argument(describeArgument(message, paramName)),
      m_message(std::move(message)),
      m_paramName(std::move(paramName)) {}

ArgumentNullError::ArgumentNullError(std::string paramName)
    : ArgumentError("Value cannot be null.", std::move(paramName)) {}

IndexOutOfRangeError::IndexOutOfRangeError()
    : std::out_of_range("Index was outside the bounds of the array.") {}

NullReferenceError::NullReferenceError()
    : std::logic_error("Object reference not set to an instance of an object.") {}

NotSupportedError::NotSupportedError(const std::string& message) : std::logic_error(message) {}

}  // namespace brisk::text
