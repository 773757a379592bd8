// Whether the file systems an install run writes to have room for it. Every file takes whole
// blocks of its file system, and the files land in two places: all of them in Install, on the
// game directory's file system, and the bundles then in Assets, which a copy reaches when Assets
// lies on another file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace installer {

// One file system as a directory on it sees it.
struct FileSystemSpace {
    std::uint64_t device = 0;
    // The unit of allocation (statvfs's fragment size); a file takes a whole number of them.
    std::uint64_t blockSize = 1;
    // Bytes an unprivileged writer may still take.
    std::uint64_t available = 0;
};

// The file system of `directory`. std::system_error names it when it cannot be asked.
FileSystemSpace fileSystemSpace(const std::filesystem::path& directory);

// The bytes `files` take on a file system of that block size; saturates instead of wrapping.
std::uint64_t spaceTaken(std::span<const std::uint64_t> files, std::uint64_t blockSize);

// The bytes of the blocks `file` takes on its file system: 0 when it is no regular file (or none
// is there), less than its size where it has holes.
std::uint64_t spaceAllocated(const std::filesystem::path& file);

// What a file system lacks: the bytes the run needs there and the bytes it has.
struct SpaceShortage {
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
};

// The first file system without room: the game directory's for every file extracted, then, when
// Assets is on another file system, Assets' for the bundles copied there. None when both fit.
// `kept` gives, bundle by bundle, the space its file left in Install for a resume takes already
// (spaceAllocated); the extraction overwrites that file in place, so the bundle needs only the
// rest there.
std::optional<SpaceShortage> findShortage(const FileSystemSpace& game,
                                          const FileSystemSpace& assets,
                                          std::span<const std::uint64_t> extracted,
                                          std::span<const std::uint64_t> bundles,
                                          std::span<const std::uint64_t> kept);

}  // namespace installer
