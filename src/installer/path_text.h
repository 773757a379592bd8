// The driver's paths are texts (UTF-16); the file system takes them as UTF-8 paths.
#pragma once

#include <filesystem>
#include <string_view>

#include "brisk/text/utf.h"

namespace installer {

inline std::filesystem::path toPath(std::u16string_view text) {
    return std::filesystem::path(brisk::text::toUtf8(text));
}

}  // namespace installer
