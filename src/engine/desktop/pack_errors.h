// The errors of the packers, bundle and delta alike: a file that failed, named, and a zstd
// failure, named by zstd.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace engine::desktop {

[[noreturn]] inline void failOnFile(std::error_code error, const std::string& what,
                                    const std::filesystem::path& path) {
    throw std::system_error(error, what + " '" + path.string() + "'");
}

inline void checkZstd(std::size_t zstdResult) {
    if (ZSTD_isError(zstdResult)) {
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(zstdResult));
    }
}

}  // namespace engine::desktop
