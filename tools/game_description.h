// The game description that `pack` reads: the game version, the runtime APK and every installer
// package with its bundles. Paths in the file are relative to the file's own directory.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Raised for a description that cannot be packed; the message says what and where.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BundleSource {
    std::string name;  // file name among the streaming assets and in the game's Assets
    std::string version;
    std::string minVersion;  // empty in the file: the bundle's version
    std::filesystem::path source;
    // An Update's bundle may name the file of the version it updates (its minVersion): the
    // bundle is then packed as a delta over it. Empty: packed in full. (Initialised, so that a
    // bundle listed without it needs no mention of it.)
    std::filesystem::path base{};
};

enum class PackageKind { Installer = 0, Update = 1 };

struct PackageSource {
    std::string name;  // shown to the user; also the name of the package's directory
    PackageKind kind = PackageKind::Installer;
    std::vector<BundleSource> bundles;
};

struct GameDescription {
    std::string version;
    std::filesystem::path runtime;
    std::vector<PackageSource> packages;
};

// The rule that every version field (the game's, a bundle's version and minVersion) follows.
inline constexpr char kVersionRule[] =
    "one to three whole numbers joined by dots, such as 2, 2.1 or 2.1.0, not all 0";

// Reads and checks a description file; throws PackError.
GameDescription readGameDescription(const std::filesystem::path& file);
// Parses description text; relative paths are taken from `baseDirectory`. Throws PackError.
GameDescription parseGameDescription(std::string_view json,
                                     const std::filesystem::path& baseDirectory);
// Checks that the description can install well: names that are plain file names without control
// characters, distinct even ignoring case, versions that follow kVersionRule and minimum versions
// not above their bundle's, an Installer package, every source a regular file, one content for
// each bundle name and version that several packages carry, and a base only on an Update's bundle
// with a minVersion, a regular file no larger than a delta's base may be. Throws PackError for the
// first
// problem.
void validate(const GameDescription& game);

}  // namespace tools
