// What a file installed from a package must hold, frame by frame, for the manifest: a bundle with a
// content table gives its frames from the table; any other file (a bundle of the earlier formats,
// the runtime) is hashed in pieces of a fixed size once it is extracted. The definition is the
// platform's (desktop/content_frames.cpp), which knows the bundle format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/frame_manifest.h"

namespace engine {

// The pieces a file without a content table is hashed in: a frame of the packer's default size.
inline constexpr std::uint32_t kHashedPieceSize = std::uint32_t{2} << 20;

// The frames of a packaged bundle's content from its table; nullopt when its format gives no
// frame checksums. Throws std::system_error when it cannot be read, std::runtime_error when it is
// not a packaged bundle or its table does not hold together.
std::optional<FileContent> packagedContent(const std::filesystem::path& bundle);

// The identity of a packaged bundle's whole content (its table's); nullopt as above.
std::optional<std::uint64_t> packagedIdentity(const std::filesystem::path& bundle);

// The file's bytes hashed in pieces of kHashedPieceSize (the last may be shorter). Throws
// std::system_error naming the file when it cannot be read or is not a regular file.
FileContent hashedContent(const std::filesystem::path& file);

// The content of `extracted`, the file extracted from the packaged bundle `bundle`: the table's
// frames when it has them (extraction checked every frame against them), else the file hashed, as
// also when the packaged bundle cannot be read any more.
FileContent extractedContent(const std::filesystem::path& bundle,
                             const std::filesystem::path& extracted);

}  // namespace engine
