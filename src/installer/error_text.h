// The message of a caught error as a user text.
#pragma once

#include <exception>
#include <string>

namespace installer {

// The error's what() as UTF-16, or a neutral text for an error that is no std::exception.
std::u16string errorMessage(const std::exception_ptr& error);

}  // namespace installer
