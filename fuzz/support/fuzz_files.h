// Scratch files for the fuzz targets: a temporary directory per process and whole-file writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/fuzz_check.h"

namespace fuzz {

namespace fs = std::filesystem;

inline fs::path makeTemporaryDirectory(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    require(::mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
    return pattern;
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out), "the device file " + path.string() + " can be written");
}

}  // namespace fuzz
