// The fixed file and directory names of an installation, shared by the driver, the state and the
// bridge.
#pragma once

namespace installer::names {

inline constexpr char16_t kInstall[] = u"Install";
inline constexpr char16_t kAssets[] = u"Assets";
inline constexpr char16_t kRuntimeApk[] = u"Game.apk";
inline constexpr char16_t kVersionJson[] = u"Version.json";
inline constexpr char16_t kLegacyRecord[] = u"version.dat";

}  // namespace installer::names
