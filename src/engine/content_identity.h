// The identity of a file's whole content as a delta bundle names its base: that of a content
// table of the file's bytes in pieces of kHashedPieceSize. The manifest of an installed file gives
// it without a read when its frames are such pieces; otherwise the file is read.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/content_frames.h"
#include "engine/frame_manifest.h"

namespace engine {

// The identity of this content; nullopt when its frames are not pieces of kHashedPieceSize
// back to back (then it says nothing about the identity the file's bytes would give).
std::optional<std::uint64_t> pieceIdentity(const FileContent& content);

}  // namespace engine
