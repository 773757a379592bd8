// The errors of the conversions that give their value directly instead of answering false.
#pragma once

#include <stdexcept>
#include <string>

namespace brisk::parser {

// The text is not a number (or truth word) of the expected form.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The text is a well-formed number outside the range of its type.
class OverflowError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

}  // namespace brisk::parser
