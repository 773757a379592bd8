// Checks installed files against what the manifest says they hold, every frame read back and its
// checksum compared, the frames of all files spread over one thread per core.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame_manifest.h"

namespace engine::desktop {

// What is wrong with one file.
struct FileDamage {
    enum class Kind { Missing, NotAFile, Unreadable, WrongSize, DamagedFrames };

    std::string name;
    Kind kind = Kind::Missing;
    std::uint64_t size = 0;  // the file's, for WrongSize
    std::string reason;      // the system's message, for Unreadable
    // The damaged frames (indices into the manifest's frames), for DamagedFrames.
    std::vector<std::size_t> frames;
};

// The file's line of a report: "Assets/core: bytes 0-2097151 damaged".
std::string describe(const FileDamage& damage, const FileContent& expected);

struct CheckFile {
    std::string name;  // relative to the game directory
    const FileContent* expected;
};

// Checks every file; gives the damaged and missing ones, in the order given. `checked` grows by
// the bytes read as the work goes on, for a progress display on another thread. threads 0: one
// per core.
std::vector<FileDamage> checkFiles(const std::filesystem::path& gameDirectory,
                                   const std::vector<CheckFile>& files,
                                   std::atomic<std::uint64_t>& checked, unsigned threads = 0);

}  // namespace engine::desktop
