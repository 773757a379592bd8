/*
 * Works out a log file's path from the environment and the device directory; it only composes the
 * path and creates nothing.
 */
#include "hosts/log_location.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace hosts {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A relative value would depend on the working directory, so it counts as unset, like an empty
    // one.
    if (value == nullptr || *value == '\0' || !fs::path(value).is_absolute()) {
        return std::nullopt;
    }
    return fs::path(value);
}

// FNV-1a: a short name that stays the same for one path from run to run.
std::uint32_t pathHash(std::string_view path) {
    std::uint32_t hash = 2166136261u;
    for (const char c : path) {
        // Through unsigned char, since a negative char would also flip the upper 24 bits; the
        // product wraps modulo 2^32.
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

}  // namespace

fs::path logDirectory() {
    if (const auto state = absoluteFromEnvironment("XDG_STATE_HOME")) {
        return *state / "game-installer";
    }
    if (const auto home = absoluteFromEnvironment("HOME")) {
        return *home / ".local" / "state" / "game-installer";
    }
    return fs::temp_directory_path() / "game-installer";
}

fs::path defaultLogFile(const fs::path& deviceDir, bool temporaryDevice) {
    // Normalized first, so that "a/../phone" and "phone" give the same name and hash.
    fs::path device = fs::absolute(deviceDir).lexically_normal();
    if (!device.has_filename()) {
        device = device.parent_path();  // "phone/" is "phone"
    }
    std::string name = device.filename().string();
    // The root directory has no name of its own.
    if (name.empty()) {
        name = "device";
    }
    if (!temporaryDevice) {
        std::array<char, 16> hash{};
        // Hashes the whole path, not just the name.
        std::snprintf(hash.data(), hash.size(), "-%08x", pathHash(device.string()));
        name += hash.data();
    }
    return logDirectory() / (name + ".log");
}

}  // namespace hosts
