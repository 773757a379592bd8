// The text library's own errors. Each carries the parameter name and message the caller is told,
// so that tests and logs see exactly the text the library promises.
#pragma once

#include <stdexcept>
#include <string>

namespace brisk::text {

// A bad argument: message() is the bare message, what() adds the parameter name.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string message, std::string paramName);

    const std::string& message() const noexcept { return m_message; }
    const std::string& paramName() const noexcept { return m_paramName; }

private:
    std::string m_message;
    std::string m_paramName;
};

// An index that names no element of a list view.
class ArgumentOutOfRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

// An argument that must be present was absent.
class ArgumentNullError : public ArgumentError {
public:
    explicit ArgumentNullError(std::string paramName);
};

// A position outside the text underneath a view (the text's own bounds check).
class IndexOutOfRangeError : public std::out_of_range {
public:
    IndexOutOfRangeError();
};

// A code unit was read through a view whose text is absent.
class NullReferenceError : public std::logic_error {
public:
    NullReferenceError();
};

// An operation the object does not offer, such as restarting an enumeration.
class NotSupportedError : public std::logic_error {
public:
    explicit NotSupportedError(const std::string& message = "Specified method is not supported.");
};

// A malformed composite format text or a placeholder beyond the arguments.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brisk::text
