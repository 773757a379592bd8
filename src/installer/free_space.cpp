#include "installer/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

namespace installer {

FileSystemSpace fileSystemSpace(const std::filesystem::path& directory) {
    struct statvfs volume {};
    struct stat info {};
    if (::statvfs(directory.c_str(), &volume) != 0 || ::stat(directory.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot ask the free space of " + directory.string());
    }
    const std::uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    return {static_cast<std::uint64_t>(info.st_dev), std::max<std::uint64_t>(blockSize, 1),
            static_cast<std::uint64_t>(volume.f_bavail) * blockSize};
}

std::uint64_t spaceTaken(std::span<const std::uint64_t> files, std::uint64_t blockSize) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const std::uint64_t size : files) {
        // Whole blocks, counted without forming size + blockSize - 1, which can wrap.
        const std::uint64_t blocks = size / blockSize + (size % blockSize != 0 ? 1 : 0);
        if (blocks > (kMax - total) / blockSize) {
            return kMax;
        }
        total += blocks * blockSize;
    }
    return total;
}

std::uint64_t spaceAllocated(const std::filesystem::path& file) {
    struct stat info {};
    // st_blocks counts units of 512 bytes, whatever the file system's block size.
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<std::uint64_t>(info.st_blocks) * 512
               : 0;
}

namespace {

// The room in Install that kept files give back to their bundles, each at most what its own
// bundle takes (a longer leftover is cut to the bundle's size, which frees the rest anyway).
std::uint64_t spaceReused(std::span<const std::uint64_t> bundles,
                          std::span<const std::uint64_t> kept, std::uint64_t blockSize) {
    std::uint64_t reused = 0;
    for (std::size_t i = 0; i < std::min(bundles.size(), kept.size()); ++i) {
        reused += std::min(kept[i], spaceTaken(bundles.subspan(i, 1), blockSize));
    }
    return reused;
}

}  // namespace

std::optional<SpaceShortage> findShortage(const FileSystemSpace& game,
                                          const FileSystemSpace& assets,
                                          std::span<const std::uint64_t> extracted,
                                          std::span<const std::uint64_t> bundles,
                                          std::span<const std::uint64_t> kept) {
    // Every extracted file is in Install before the first one is moved, and the files they
    // replace stay until their rename: the run needs room for all of them at once, less what
    // the files it resumes hold already.
    const std::uint64_t written = spaceTaken(extracted, game.blockSize);
    const std::uint64_t inInstall =
        written - std::min(written, spaceReused(bundles, kept, game.blockSize));
    if (inInstall > game.available) {
        return SpaceShortage{inInstall, game.available};
    }
    // On one file system a bundle's rename takes no room; elsewhere it is copied beside its
    // target first.
    if (assets.device != game.device) {
        const std::uint64_t inAssets = spaceTaken(bundles, assets.blockSize);
        if (inAssets > assets.available) {
            return SpaceShortage{inAssets, assets.available};
        }
    }
    return std::nullopt;
}

}  // namespace installer
