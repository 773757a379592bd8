/*
 * Rebuilds a file from a base and a delta, one table entry at a time. openDeltaBase first
 * establishes that a file is the base the table was made for; applyDelta then runs a DeltaWriter,
 * which copies each entry from the base or decompresses it from the delta, verifies its checksum
 * and appends it to the output. The entry passes through one shared buffer, m_bytes, so an entry
 * must be written before the next is loaded. resultAsBase covers a file that already holds the
 * result, by making a table that copies it from itself.
 */
#include "engine/desktop/delta_apply.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "engine/content_identity.h"
#include "engine/desktop/zstd_frames.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

namespace code = recompress_result;

// Writeback starts every this many bytes, as in extraction, so the final sync has little left.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

// Reads exactly `buffer.size()` bytes at `offset`; false when the file is shorter or unreadable.
bool readExactly(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    std::error_code error;
    return readFullyAt(fd, buffer, offset, error) == buffer.size() && !error;
}

// The frames of one apply: buffers grown to the largest entry, one decompressor.
class DeltaWriter {
public:
    // The delta and the failure record are held by reference and must outlive the writer. `base`
    // is a borrowed descriptor, while the output is owned.
    DeltaWriter(const BundleSource& delta, int base, UniqueFd output, FailureDetail& failure)
        : m_delta(delta), m_base(base), m_output(std::move(output)), m_failure(failure) {}

    int run(const DeltaTable& table, std::uint64_t resultSize, RecompressRequest& request,
            const std::atomic<bool>& stopping) {
        m_context = makeDecompressor();
        if (!m_context) {
            return code::kDecompressionFailed;
        }
        // Entries have to stand in output order without gaps, because write passes no offset to
        // writeFully.
        for (const DeltaEntry& entry : table.entries) {
            // Relaxed is enough: the flag only asks to stop early and guards no data.
            if (stopping.load(std::memory_order_relaxed)) {
                return code::kCancelled;
            }
            // A smaller entry keeps the vector's capacity, so memory is allocated only when an
            // entry is larger than those before it.
            m_bytes.resize(entry.size);
            const int result = entry.kind == DeltaEntryKind::Copy ? copy(entry) : decompress(entry);
            if (result != code::kSuccess) {
                return result;
            }
            if (const int written = write(entry); written != code::kSuccess) {
                return written;
            }
            request.reportProgress(runningProgress(entry.outputOffset + entry.size, resultSize));
        }
        // Reached only when each entry succeeded; the result of the sync and close becomes the
        // result of the whole run.
        return syncAndClose(m_output);
    }

private:
    // Records where it failed and hands the code back, so that a caller can do both in one return
    // statement.
    int failAt(int result, FailureDetail::File file, std::uint64_t offset, int error = 0) {
        m_failure = {file, offset, error};
        return result;
    }
    int damagedAt(const DeltaEntry& entry, int result) {
        return failAt(result, FailureDetail::File::Source, entry.source);
    }

    int copy(const DeltaEntry& entry) {
        // An unreadable base, a short one and one with other bytes all give kNotTheBase, and
        // m_failure is left as it was.
        if (!readExactly(m_base, m_bytes, entry.source) ||
            frameChecksum(m_bytes) != entry.checksum) {
            return code::kNotTheBase;
        }
        return code::kSuccess;
    }

    int decompress(const DeltaEntry& entry) {
        std::error_code error;
        m_packed.resize(entry.compressedSize);
        const std::size_t count = m_delta.readAt(entry.source, m_packed, error);
        if (count != m_packed.size() || error) {
            // The offset points just past the bytes that did arrive. For a read that merely came
            // up short, the recorded error value is 0.
            return failAt(code::kReadFailed, FailureDetail::File::Source, entry.source + count,
                          error.value());
        }
        if (const int start = checkFrameStart(m_packed); start != code::kSuccess) {
            return damagedAt(entry, start);
        }
        // Exactly one frame fills the entry's bytes.
        if (ZSTD_findFrameCompressedSize(m_packed.data(), m_packed.size()) != m_packed.size()) {
            return damagedAt(entry, code::kDecompressionFailed);
        }
        // Drops what an earlier frame left in the context but keeps its parameters. It has to
        // precede refPrefix, which applies to the next frame only.
        ZSTD_DCtx_reset(m_context.get(), ZSTD_reset_session_only);
        if (entry.referenceSize != 0) {
            m_reference.resize(entry.referenceSize);
            if (!readExactly(m_base, m_reference, entry.referenceOffset)) {
                return code::kNotTheBase;
            }
            // zstd refers to the prefix without copying it, so m_reference must stay unchanged
            // until the frame is decompressed.
            const std::size_t referenced =
                ZSTD_DCtx_refPrefix(m_context.get(), m_reference.data(), m_reference.size());
            if (ZSTD_isError(referenced)) {
                return zstdFailure(referenced);
            }
        }
        ZSTD_inBuffer in{m_packed.data(), m_packed.size(), 0};
        ZSTD_outBuffer out{m_bytes.data(), m_bytes.size(), 0};
        // One call is enough: the whole frame is in the input and the output has room for the
        // entry. It returns 0 only when the frame is fully decoded and flushed.
        const std::size_t remaining = ZSTD_decompressStream(m_context.get(), &out, &in);
        if (ZSTD_isError(remaining)) {
            return damagedAt(entry, zstdFailure(remaining));
        }
        // Not at the frame's end with the entry's bytes all written: the frame holds more.
        if (remaining != 0 || out.pos != out.size) {
            return damagedAt(entry, code::kDecompressionFailed);
        }
        return frameChecksum(m_bytes) == entry.checksum ? code::kSuccess
                                                        : damagedAt(entry, code::kChecksumMismatch);
    }

    int write(const DeltaEntry& entry) {
        std::error_code error;
        writeFully(m_output.get(), m_bytes, error);
        if (error) {
            return failAt(code::kWriteFailed, FailureDetail::File::Destination, entry.outputOffset,
                          error.value());
        }
        const std::uint64_t written = entry.outputOffset + entry.size;
        // With entries of 3 MiB the totals are 3, 6 and 9 MiB: the third passes the 8 MiB step and
        // starts writeback for bytes 0 to 9 MiB. The next stretch counts from 9.
        if (written - m_writebackFrom >= kWritebackStep) {
            startWriteback(m_output.get(), m_writebackFrom, written - m_writebackFrom);
            m_writebackFrom = written;
        }
        return code::kSuccess;
    }

    const BundleSource& m_delta;
    int m_base;
    UniqueFd m_output;
    DCtxPtr m_context;
    std::vector<std::uint8_t> m_bytes;      // the entry's output
    std::vector<std::uint8_t> m_packed;     // a frame's compressed bytes
    std::vector<std::uint8_t> m_reference;  // a frame's reference in the base
    // The output offset up to which writeback has been started.
    std::uint64_t m_writebackFrom = 0;
    FailureDetail& m_failure;
};

}  // namespace

// The size is compared first, as it costs one fstat, while an identity that is not known means
// hashing the whole file. On kNotTheBase `base` may still hold an open descriptor.
int openDeltaBase(const std::filesystem::path& path, std::optional<std::uint64_t> knownIdentity,
                  const DeltaTable& table, UniqueFd& base) {
    std::error_code error;
    base = openForReading(path, error);
    struct stat info {};
    if (error || ::fstat(base.get(), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_size) != table.baseSize) {
        return code::kNotTheBase;
    }
    if (knownIdentity) {
        return *knownIdentity == table.baseIdentity ? code::kSuccess : code::kNotTheBase;
    }
    try {
        // pieceIdentity may give nullopt, which compares unequal to the table's value and so
        // counts as not the base.
        return pieceIdentity(hashedContent(path)) == table.baseIdentity ? code::kSuccess
                                                                        : code::kNotTheBase;
    } catch (const std::system_error&) {
        return code::kNotTheBase;
    }
}

// Reads each entry back from its place in the output and compares checksums; the first mismatch or
// failed read gives nullopt. The table it returns names the result's size and identity as those of
// the base.
std::optional<DeltaTable> resultAsBase(int file, const DeltaTable& table,
                                       std::uint64_t resultSize) {
    struct stat info {};
    if (::fstat(file, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != resultSize) {
        return std::nullopt;
    }
    DeltaTable self{resultSize, 0, table.resultIdentity, table.entries};
    std::vector<std::uint8_t> bytes;
    for (DeltaEntry& entry : self.entries) {
        bytes.resize(entry.size);
        if (!readExactly(file, bytes, entry.outputOffset) ||
            frameChecksum(bytes) != entry.checksum) {
            return std::nullopt;
        }
        // An entry at output offset 8192 becomes a copy from 8192 of the same file, whatever its
        // kind was. The right side is built from the old values before the assignment replaces
        // them.
        entry = {DeltaEntryKind::Copy,
                 entry.size,
                 entry.outputOffset,
                 entry.checksum,
                 entry.outputOffset,
                 0,
                 0,
                 0};
    }
    return self;
}

// Takes over the output descriptor, while `base` stays the caller's to close. `failure` is filled
// in only for some of the failing results.
int applyDelta(const BundleSource& delta, const DeltaTable& table, std::uint64_t resultSize,
               int base, UniqueFd output, RecompressRequest& request,
               const std::atomic<bool>& stopping, FailureDetail& failure) {
    return DeltaWriter(delta, base, std::move(output), failure)
        .run(table, resultSize, request, stopping);
}

}  // namespace engine::desktop
