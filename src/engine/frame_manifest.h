// The manifest of the installed game: for each installed file (a bundle, the runtime) its size and
// the checksum of each of its frames, kept beside the installed-game record so that the game can
// be verified and mended with no package at hand. The record stays as it is; the manifest only adds
// to it. It is outside input when read back: a damaged or hostile manifest is refused whole, with
// a reason, and the installer then starts a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One frame of a file: bytes [offset, offset + size) and the checksum of those bytes
// (engine/frame_checksum.h).
struct ContentFrame {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint64_t checksum = 0;

    bool operator==(const ContentFrame&) const = default;
};

// What a file must hold: its size and its frames, back to back from its start to its end.
struct FileContent {
    std::uint64_t size = 0;
    std::vector<ContentFrame> frames;

    bool operator==(const FileContent&) const = default;
};

// A manifest that cannot be taken: what is wrong with it.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The manifest's file name in the game directory, beside Version.json.
inline constexpr char kManifestFileName[] = "Frames.manifest";
// Frames larger than this are refused, which bounds the memory of checking one.
inline constexpr std::uint32_t kMaxManifestFrame = std::uint32_t{16} << 20;

// A name that a manifest may hold: a relative path of one or two plain components ("Game.apk",
// "Assets/core"), never one that leaves the game directory.
bool isManifestName(std::string_view name);

class FrameManifest {
public:
    using Files = std::map<std::string, FileContent>;

    // Throws ManifestError naming what is wrong: a wrong magic or version, a count or a size that
    // the bytes do not hold, a name that is not a manifest name or comes twice, frames that do not
    // cover their file back to back, or a checksum of the whole that does not match.
    static FrameManifest decode(std::span<const std::uint8_t> bytes);
    // Reads the manifest of `gameDirectory` (bounded like every document). Throws ManifestError
    // when it is damaged, std::system_error when it cannot be read (missing among them).
    static FrameManifest load(const std::filesystem::path& gameDirectory);

    // The bytes that decode() reads back.
    std::string encode() const;

    // Records a file's content under its name (a manifest name), replacing what it held.
    void set(const std::string& name, FileContent content);
    const Files& files() const { return m_files; }

private:
    Files m_files;
};

}  // namespace engine
