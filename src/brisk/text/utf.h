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

// Decodes the bytes of a whole text file (a resource, Version.json, version.dat). UTF-8 is the
// default; a byte-order mark selects UTF-8, UTF-16LE, UTF-16BE, UTF-32LE or UTF-32BE and is
// skipped. Ill-formed sequences (and a partial last unit of UTF-16 or UTF-32) become U+FFFD, so
// the readers above reject what is not a valid document rather than this failing.
std::u16string decodeText(std::string_view bytes);

}  // namespace brisk::text
