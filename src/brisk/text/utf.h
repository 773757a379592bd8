// Conversions between the system's UTF-16 texts and UTF-8, used only at the edges (JSON, file
// paths, widgets, logs).
#pragma once

#include <string>
#include <string_view>

namespace brisk::text {

// Ill-formed input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD, never an error:
// these run on file contents and paths that the system does not control.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace brisk::text
