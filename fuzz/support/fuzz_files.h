// Scratch files for the fuzz targets: a temporary directory per process, and whole-file reads and
// writes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/fuzz_check.h"

namespace fuzz {

namespace fs = std::filesystem;

inline fs::path makeTemporaryDirectory(const char* prefix) {
    // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable
    // string; afterwards it holds the name of the directory made, which is what gets returned.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    require(::mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
    return pattern;
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    // An output stream does not create missing directories, so the parents come first; ones that
    // already exist are left alone.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out), "the device file " + path.string() + " can be written");
}

inline std::vector<std::uint8_t> readFile(const fs::path& path) {
    // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The view borrows the vector's storage: a temporary vector serves only within the same full
// expression.
inline std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace fuzz
