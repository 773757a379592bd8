/*
 * Packs a delta in two passes over the new file. The first indexes the base's chunks by checksum,
 * cuts the new file the same way and plans a list of copy and frame entries without writing
 * anything. The second reads each entry's bytes again, confirms copies against the base byte for
 * byte, compresses the rest against nearby base bytes and writes the frames behind room left for
 * the header. The header goes in last, once the table is complete. The two input files stay open
 * throughout, and the size each had when opened is the one used everywhere.
 */
#include "engine/desktop/delta_packer.h"

#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content_identity.h"
#include "engine/desktop/delta_format.h"
#include "engine/desktop/pack_errors.h"
#include "engine/desktop/unique_fd.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

// An input file open for reading, with errors that name it.
class InputFile {
public:
    // The size is taken once, here. Later reads are planned from it, and readAt throws if the file
    // no longer has the bytes it promised.
    explicit InputFile(const std::filesystem::path& path) : m_path(path) {
        std::error_code error;
        m_fd = openForReading(path, error);
        struct stat info {};
        if (error || ::fstat(m_fd.get(), &info) != 0) {
            // `error` is set when the open failed; otherwise fstat did, and its reason is in
            // errno.
            failOnFile(error ? error : lastError(), "Cannot open", path);
        }
        m_size = static_cast<std::uint64_t>(info.st_size);
    }

    std::uint64_t size() const { return m_size; }
    const std::filesystem::path& path() const { return m_path; }

    // Exactly buffer.size() bytes at `offset`; a shorter file changed while packing.
    void readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
        std::error_code error;
        const std::size_t count = readFullyAt(m_fd.get(), buffer, offset, error);
        if (error) {
            failOnFile(error, "Cannot read", m_path);
        }
        if (count != buffer.size()) {
            failOnFile(std::make_error_code(std::errc::io_error),
                       "File changed while packing:", m_path);
        }
    }

private:
    std::filesystem::path m_path;
    UniqueFd m_fd;
    std::uint64_t m_size = 0;
};

// A file read front to back chunk by chunk, holding a few chunks' worth of bytes at a time.
class ChunkStream {
public:
    // Keeps a reference to `file`, which must outlive the stream. Room for at least four of the
    // largest chunks means the unread tail is moved to the front only once in several chunks.
    ChunkStream(const InputFile& file, const ChunkSizes& sizes)
        : m_file(file),
          m_sizes(sizes),
          m_buffer(std::max<std::size_t>(std::size_t{4} * sizes.max, std::size_t{1} << 20)) {}

    // The next chunk (valid until the next call) and where it starts; empty at the end.
    std::span<const std::uint8_t> next(std::uint64_t& offset) {
        // chunkLength must see a full sizes.max bytes unless the file ends sooner; otherwise a cut
        // could depend on where the buffer happened to end, and equal content in the two files
        // would be cut differently.
        if (m_end - m_start < m_sizes.max) {
            refill();
        }
        const std::span<const std::uint8_t> rest(m_buffer.data() + m_start, m_end - m_start);
        const std::size_t length = chunkLength(rest, m_sizes);
        offset = m_offset;
        m_start += length;
        m_offset += length;
        return rest.first(length);
    }

private:
    void refill() {
        // Moves the unread tail to the front. The ranges may overlap, which a forward copy allows
        // because the destination starts before the source.
        std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
        m_end -= m_start;
        m_start = 0;
        // At the end of the file this is 0, so nothing is read and the tail shrinks until next()
        // returns an empty chunk.
        const std::uint64_t unread = m_file.size() - m_read;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size() - m_end, unread));
        m_file.readAt({m_buffer.data() + m_end, wanted}, m_read);
        m_end += wanted;
        m_read += wanted;
    }

    const InputFile& m_file;
    ChunkSizes m_sizes;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    std::uint64_t m_read = 0;    // the file's bytes read into the buffer so far
    std::uint64_t m_offset = 0;  // where the buffer's m_start lies in the file
};

struct BaseRange {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// Every chunk of the base by the checksum of its bytes; the first of equal chunks stays.
std::unordered_map<std::uint64_t, BaseRange> indexBase(const InputFile& base,
                                                       const ChunkSizes& sizes) {
    // Maps a checksum to one place in the base. Chunks that share a checksum are not compared
    // here; a wrong match is caught later by baseHolds.
    std::unordered_map<std::uint64_t, BaseRange> index;
    index.reserve(static_cast<std::size_t>(base.size() / sizes.average) + 1);
    ChunkStream chunks(base, sizes);
    std::uint64_t offset = 0;
    for (auto chunk = chunks.next(offset); !chunk.empty(); chunk = chunks.next(offset)) {
        index.try_emplace(frameChecksum(chunk),
                          BaseRange{offset, static_cast<std::uint32_t>(chunk.size())});
    }
    return index;
}

// The entries of the new file by where their bytes come from; checksums and frames come later.
// A copy extends the one before it when it continues it in the base, up to the entry size.
std::vector<DeltaEntry> planEntries(const InputFile& base, const InputFile& source,
                                    const DeltaPackOptions& options) {
    // Both files must be cut with the same sizes, or equal content would not give equal chunks.
    const auto index = indexBase(base, options.chunks);
    std::vector<DeltaEntry> entries;
    ChunkStream chunks(source, options.chunks);
    std::uint64_t offset = 0;
    for (auto chunk = chunks.next(offset); !chunk.empty(); chunk = chunks.next(offset)) {
        const auto found = index.find(frameChecksum(chunk));
        // The size test drops some false matches cheaply; one of equal size is left for the writer
        // to find.
        const bool copy = found != index.end() && found->second.size == chunk.size();
        const auto kind = copy ? DeltaEntryKind::Copy : DeltaEntryKind::Frame;
        const std::uint64_t from = copy ? found->second.offset : 0;
        const auto size = static_cast<std::uint32_t>(chunk.size());
        DeltaEntry* last = entries.empty() ? nullptr : &entries.back();
        // Entries are back to back in the output by construction, so neighbouring frames need only
        // the same kind and room. A copy must also follow on in the base: after one at 1000 of 500
        // bytes, a chunk found at 1500 extends it and one found at 4096 starts a new entry. The
        // sum is taken in 64 bits so it cannot wrap.
        const bool continues = last != nullptr && last->kind == kind &&
                               last->size + std::uint64_t{size} <= options.entrySize &&
                               (!copy || last->source + last->size == from);
        if (continues) {
            last->size += size;
        } else {
            // A frame's source stays 0 until compress() places it in the bundle.
            entries.push_back({kind, size, offset, 0, from, 0, 0, 0});
        }
    }
    return entries;
}

// Writes the planned entries' frames after the header's room and fills in their checksums.
class DeltaWriter {
public:
    // Keeps references to all four arguments, so they must outlive the writer. The context is
    // checked before the destination is opened, so running out of memory there leaves the
    // destination untouched.
    DeltaWriter(const InputFile& base, const InputFile& source,
                const std::filesystem::path& destination, const DeltaPackOptions& options)
        : m_base(base),
          m_source(source),
          m_destination(destination),
          m_options(options),
          m_context(ZSTD_createCCtx()) {
        if (!m_context) {
            throw std::bad_alloc();
        }
        std::error_code error;
        m_out = openForWriting(destination, false, error);
        if (error) {
            failOnFile(error, "Cannot create", destination);
        }
    }

    void write(DeltaTable& table, const PackProgress& progress) {
        // The header's size depends only on the entry count, which stays fixed from here on, even
        // when a copy becomes a frame. That lets frames be written before the header exists.
        std::uint64_t offset = deltaHeaderSize(table.entries.size());
        // Stays 0 until the first copy, so frames before it refer to the start of the base. Frames
        // in a row share the same reference.
        std::uint64_t baseEnd = 0;  // where the last copy ended in the base
        for (DeltaEntry& entry : table.entries) {
            m_bytes.resize(entry.size);
            m_source.readAt(m_bytes, entry.outputOffset);
            entry.checksum = frameChecksum(m_bytes);
            // A checksum that matched other bytes is the one way a copy could be wrong.
            if (entry.kind == DeltaEntryKind::Copy && !baseHolds(entry)) {
                // The whole entry becomes a frame, even if only one of its merged chunks differed.
                // compress() then replaces its base offset with a bundle offset.
                entry.kind = DeltaEntryKind::Frame;
            }
            if (entry.kind == DeltaEntryKind::Copy) {
                baseEnd = entry.source + entry.size;
            } else {
                compress(entry, baseEnd, offset);
                offset += entry.compressedSize;
            }
            if (progress) {
                progress(entry.outputOffset + entry.size, m_source.size());
            }
        }
        // Checksums, frame offsets and packed sizes are known only now. An empty new file has no
        // entries and gets just this header.
        writeAt(encodeDeltaHeader(m_source.size(), table), 0);
        // A write error may surface only at close, so it is checked here and not left to the
        // destructor.
        if (std::error_code error = m_out.close()) {
            failOnFile(error, "Cannot write", m_destination);
        }
    }

private:
    bool baseHolds(const DeltaEntry& entry) {
        m_copied.resize(entry.size);
        m_base.readAt(m_copied, entry.source);
        return m_copied == m_bytes;
    }

    // Compresses m_bytes, which write() has already filled, into one frame at `offset` and records
    // the place and sizes in `entry`.
    void compress(DeltaEntry& entry, std::uint64_t baseEnd, std::uint64_t offset) {
        ZSTD_CCtx* context = m_context.get();
        // Clears the parameters too, so a window set for an earlier frame with a reference does
        // not carry over to one without.
        checkZstd(ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters));
        checkZstd(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, m_options.level));
        checkZstd(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1));
        checkZstd(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1));
        entry.referenceOffset = std::min(baseEnd, m_base.size());
        // Cut short at the end of the base: with 1,000,000 bytes and a last copy ending at
        // 900,000, a 512 KiB reference shrinks to 100,000.
        entry.referenceSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            m_options.referenceSize, m_base.size() - entry.referenceOffset));
        if (entry.referenceSize == 0) {
            // The last copy reached the end of the base, or references are off. decodeEntry
            // refuses an offset without a size.
            entry.referenceOffset = 0;
        } else {
            m_reference.resize(entry.referenceSize);
            m_base.readAt(m_reference, entry.referenceOffset);
            // The window has to span reference and data together, or the later part of the frame
            // could not reach back to the start of the reference.
            checkZstd(ZSTD_CCtx_setParameter(
                context, ZSTD_c_windowLog,
                std::min(kMaxWindowLog,
                         windowFor(std::uint64_t{entry.size} + entry.referenceSize))));
            // zstd keeps a pointer, not a copy, and uses the prefix for one frame only.
            // m_reference must stay unchanged until ZSTD_compress2 returns, and it is set anew for
            // each frame.
            checkZstd(ZSTD_CCtx_refPrefix(context, m_reference.data(), m_reference.size()));
        }
        m_packed.resize(ZSTD_compressBound(entry.size));
        const std::size_t packed =
            ZSTD_compress2(context, m_packed.data(), m_packed.size(), m_bytes.data(), entry.size);
        // Checked before use, as zstd returns errors as very large sizes.
        checkZstd(packed);
        entry.source = offset;
        entry.compressedSize = static_cast<std::uint32_t>(packed);
        writeAt({m_packed.data(), packed}, offset);
    }

    // The window that covers `bytes`, at least zstd's smallest (1 KiB).
    static int windowFor(std::uint64_t bytes) {
        // For 1 MiB of data and 512 KiB of reference, 1,572,864 bytes, bit_width gives 21, a 2 MiB
        // window.
        return std::max(10, static_cast<int>(std::bit_width(bytes)));
    }

    void writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
        std::error_code error;
        writeFullyAt(m_out.get(), bytes, offset, error);
        if (error) {
            failOnFile(error, "Cannot write", m_destination);
        }
    }

    struct CCtxDeleter {
        void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
    };

    const InputFile& m_base;
    const InputFile& m_source;
    const std::filesystem::path& m_destination;
    const DeltaPackOptions& m_options;
    std::unique_ptr<ZSTD_CCtx, CCtxDeleter> m_context;
    UniqueFd m_out;
    std::vector<std::uint8_t> m_bytes;      // the entry's bytes of the new file
    std::vector<std::uint8_t> m_copied;     // the base's bytes a copy names
    std::vector<std::uint8_t> m_reference;  // the base's bytes a frame refers to
    std::vector<std::uint8_t> m_packed;
};

// planEntries limits merging but never splits a chunk, so an entry size below the largest chunk
// could yield entries over the limit. The other bounds are those decodeDeltaTable enforces on
// reading.
void checkOptions(const DeltaPackOptions& options) {
    if (options.entrySize == 0 || options.entrySize > kMaxFrameSize ||
        options.entrySize < options.chunks.max || options.referenceSize > kMaxReferenceSize) {
        throw std::invalid_argument("delta entry size must be within " +
                                    std::to_string(options.chunks.max) + ".." +
                                    std::to_string(kMaxFrameSize) + " and references up to " +
                                    std::to_string(kMaxReferenceSize));
    }
}

}  // namespace

void packDelta(const std::filesystem::path& base, const std::filesystem::path& source,
               const std::filesystem::path& destination, const DeltaPackOptions& options,
               const PackProgress& progress) {
    checkOptions(options);
    const InputFile baseFile(base);
    // Tested before the base is hashed and indexed, the steps whose cost grows with its size.
    if (baseFile.size() > kMaxDeltaBaseSize) {
        throw std::invalid_argument("the base '" + base.string() + "' is larger than " +
                                    std::to_string(kMaxDeltaBaseSize >> 30) + " GiB");
    }
    const InputFile sourceFile(source);
    DeltaTable table;
    table.baseSize = baseFile.size();
    table.baseIdentity = pieceIdentity(hashedContent(base)).value_or(0);
    table.entries = planEntries(baseFile, sourceFile, options);
    // The destination is opened only here, so a failure while hashing or planning does not touch
    // it.
    DeltaWriter(baseFile, sourceFile, destination, options).write(table, progress);
}

}  // namespace engine::desktop
