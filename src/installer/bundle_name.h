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

// True for the name of the legacy record, version.dat, in any case. Such a bundle would be the
// file that Save deletes right after installing it. Case does not matter because a phone's shared
// storage, where the game directory lives, matches names without it ("Version.DAT" is the same
// file there); the culture-invariant upper case also folds look-alikes such as the long s.
bool isLegacyRecordName(std::u16string_view name);

// The error reported for a bundle named like the legacy record.
inline constexpr std::u16string_view kLegacyRecordBundleName =
    u"The bundle name version.dat is reserved for the installed-game record";

}  // namespace installer
