/*
 * Produces the list of frames, with offsets, sizes and checksums, that describes a file's content.
 * It comes either from the table stored in a packaged bundle or from hashing a file in pieces of
 * kHashedPieceSize. readContentTable does the validated reading for packagedContent and
 * packagedIdentity, and passes on nullopt for a format version other than the current one.
 * extractedContent prefers the stored table and falls back to hashing the extracted file.
 */
#include "engine/content_frames.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/desktop/bundle_source.h"
#include "engine/desktop/content_table.h"
#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine {
namespace {

// What hashing reads at a time: small enough to stay in the cache and below the allocator's
// threshold for a mapping of its own.
constexpr std::size_t kHashedReadSize = std::size_t{64} << 10;

[[noreturn]] void fail(std::error_code error, const std::filesystem::path& path) {
    throw std::system_error(error, "cannot read '" + path.string() + "'");
}

}  // namespace

namespace desktop {

std::optional<FrameTable> readContentTable(const std::filesystem::path& bundle) {
    std::error_code error;
    BundleSource source = BundleSource::open(bundle, error);
    if (error) {
        fail(error, bundle);
    }
    std::vector<std::uint8_t> bytes(kBundleHeaderSize);
    if (source.readAt(0, bytes, error) != bytes.size() || error) {
        // A short read sets no error of its own, so io_error stands in for it.
        fail(error ? error : std::make_error_code(std::errc::io_error), bundle);
    }
    BundleHeader header;
    if (decodeBundleHeader(bytes, header) != HeaderStatus::Valid) {
        throw std::runtime_error("not a packaged bundle: '" + bundle.string() + "'");
    }
    // Another format version is an expected case and gives nullopt, whereas a broken header or
    // table throws.
    if (header.formatVersion != kContentFormatVersion) {
        return std::nullopt;
    }
    // tableBytes comes from the file, so it is bounded before it sizes a buffer. The subtraction
    // cannot wrap: the full header was read, so the source is at least that long.
    if (header.tableBytes > kMaxFrameTableBytes ||
        header.tableBytes > source.length() - kBundleHeaderSize) {
        throw std::runtime_error("a frame table larger than its bundle: '" + bundle.string() + "'");
    }
    bytes.resize(header.tableBytes);
    if (source.readAt(kBundleHeaderSize, bytes, error) != bytes.size() || error) {
        fail(error ? error : std::make_error_code(std::errc::io_error), bundle);
    }
    FrameTable table;
    if (!decodeAnyFrameTable(bytes, header, source.length(), table)) {
        throw std::runtime_error("a damaged frame table: '" + bundle.string() + "'");
    }
    return table;
}

}  // namespace desktop

using desktop::FrameEntry;
using desktop::FrameTable;

std::optional<FileContent> packagedContent(const std::filesystem::path& bundle) {
    std::optional<FrameTable> table = desktop::readContentTable(bundle);
    if (!table) {
        return std::nullopt;
    }
    FileContent content;
    for (const FrameEntry& frame : table->frames) {
        // Offsets are those in the bundle's output, not where the frames lie in the bundle, so the
        // result can be compared with the extracted file.
        content.frames.push_back({frame.outputOffset, frame.size, frame.checksum});
        content.size += frame.size;
    }
    return content;
}

std::optional<std::uint64_t> packagedIdentity(const std::filesystem::path& bundle) {
    std::optional<FrameTable> table = desktop::readContentTable(bundle);
    return table ? std::optional(table->identity) : std::nullopt;
}

// With a piece size P, a file of P + 10 bytes gives the frames (0, P) and (P, 10). An empty file
// gives no frames and size 0.
FileContent hashedContent(const std::filesystem::path& file) {
    std::error_code error;
    desktop::UniqueFd fd = desktop::openForReading(file, error);
    if (error) {
        fail(error, file);
    }
    // Each piece is read through a small buffer that stays in the cache and hashed as it streams,
    // rather than into a piece-sized one that every call would fault in and fill first.
    std::vector<std::uint8_t> chunk(kHashedReadSize);
    FileContent content;
    for (;;) {
        FrameHasher hasher;
        std::uint32_t pieceSize = 0;
        while (pieceSize < kHashedPieceSize) {
            // The last read of a piece is cut to what the piece still lacks, so pieces keep their
            // size even if it is no multiple of the buffer's.
            const std::span<std::uint8_t> room(
                chunk.data(), std::min<std::size_t>(chunk.size(), kHashedPieceSize - pieceSize));
            const std::size_t count =
                desktop::readFullyAt(fd.get(), room, content.size + pieceSize, error);
            if (error) {
                fail(error, file);
            }
            hasher.update({chunk.data(), count});
            pieceSize += static_cast<std::uint32_t>(count);
            // A read that comes back short without an error means the end of the file.
            if (count < room.size()) {
                break;
            }
        }
        // Nothing was read for this piece, so the file ended where the previous one did. This is
        // the loop's only normal exit.
        if (pieceSize == 0) {
            return content;
        }
        content.frames.push_back({content.size, pieceSize, hasher.digest()});
        content.size += pieceSize;
    }
}

FileContent extractedContent(const std::filesystem::path& bundle,
                             const std::filesystem::path& extracted) {
    // Only failures with the bundle are swallowed; an error while hashing the extracted file below
    // still reaches the caller.
    try {
        if (std::optional<FileContent> content = packagedContent(bundle)) {
            return std::move(*content);
        }
    } catch (const std::exception&) {
        // The extraction read it a moment ago; what it wrote is the truth to hash.
    }
    return hashedContent(extracted);
}

}  // namespace engine
