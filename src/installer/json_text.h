// Decoding the bytes of a whole text file (Version.json, version.dat) into the system's UTF-16
// text. UTF-8 is the default; a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE and is skipped.
#pragma once

#include <string>
#include <string_view>

namespace installer {

// Ill-formed sequences (a broken UTF-8 sequence, a lone surrogate, an odd last byte of UTF-16)
// become U+FFFD; the readers above then reject what is not a valid document.
std::u16string decodeText(std::string_view bytes);

}  // namespace installer
