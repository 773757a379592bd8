/*
 * Computes a content's identity from its frames, provided they are cut just as hashing a file cuts
 * them; other cuts give nullopt.
 */
#include "engine/content_identity.h"

#include <vector>

#include "engine/desktop/bundle_format.h"

namespace engine {

std::optional<std::uint64_t> pieceIdentity(const FileContent& content) {
    std::vector<desktop::FrameEntry> frames;
    frames.reserve(content.frames.size());
    std::uint64_t offset = 0;
    for (const ContentFrame& frame : content.frames) {
        // A full piece, or the rest for the last one. Past the end this is 0, so a surplus frame
        // is refused.
        const std::uint64_t expected =
            std::min<std::uint64_t>(kHashedPieceSize, content.size - offset);
        if (frame.offset != offset || frame.size != expected || frame.size == 0) {
            return std::nullopt;
        }
        frames.push_back({0, 0, frame.size, frame.offset, frame.checksum});
        offset += frame.size;
    }
    if (offset != content.size) {
        return std::nullopt;
    }
    return desktop::contentIdentity(content.size, frames);
}

}  // namespace engine
