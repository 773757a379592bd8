// Bundle names come from the package description and the installed-game record, both outside
// input, and become file names in the game directory. Only a plain file name may do so.
#pragma once

#include <string_view>

namespace installer {

// False for the empty name, "." and "..", and any name holding a path separator ('/' or '\\'),
// a NUL, or a root (an absolute path): such a name would reach outside the directory it is
// joined to.
bool isPlainFileName(std::u16string_view name);

// The error reported for a bundle whose name is not a plain file name.
inline constexpr std::u16string_view kNotPlainBundleName =
    u"The bundle name is not a plain file name";

}  // namespace installer
