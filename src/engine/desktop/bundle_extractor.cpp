#include "engine/desktop/bundle_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/crc32.h"
#include "engine/desktop/delta_apply.h"
#include "engine/desktop/frame_resume.h"
#include "engine/desktop/framed_extraction.h"
#include "engine/desktop/unique_fd.h"
#include "engine/desktop/zstd_frames.h"
#include "engine/recompression.h"

namespace engine::desktop {
namespace {

namespace code = recompress_result;
using Buffer = FrameBufferPool::Buffer;

constexpr std::size_t kInputChunk = std::size_t{1} << 20;
constexpr std::size_t kOutputChunk = std::size_t{1} << 20;
// Writeback of the output starts every this many bytes, so that the disk works while the
// extraction goes on and the final sync finds little left to write.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// Removes an old destination file (or symbolic link). Anything else there, a directory or a
// device node such as /dev/null, is never deleted: that destination cannot be replaced.
int clearDestination(const std::filesystem::path& destination) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(destination, error);
    if (error || !std::filesystem::exists(status)) {
        return code::kSuccess;
    }
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) {
        return code::kDestinationNotDeletable;
    }
    return std::filesystem::remove(destination, error) || !error ? code::kSuccess
                                                                 : code::kDestinationNotDeletable;
}

// The base of a delta is only read: a destination that is the base itself is never replaced.
bool isSameFile(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The state of one extraction between reading the header and closing the output.
class Extraction : public std::enable_shared_from_this<Extraction> {
public:
    Extraction(ExtractJob job, WorkerPool& pool, FrameBufferPool& buffers, OutputSync& syncs,
               std::shared_ptr<RecompressRequest> request, const std::atomic<bool>& stopping)
        : m_job(std::move(job)),
          m_pool(pool),
          m_buffers(buffers),
          m_syncs(syncs),
          m_request(std::move(request)),
          m_stopping(stopping) {}

    void run() {
        int result = openSource();
        if (result == code::kSuccess && m_header.formatVersion == kDeltaFormatVersion) {
            finish(applyDeltaBundle());
            return;
        }
        if (result == code::kSuccess && m_header.tableBytes != 0) {
            result = readFrameTable();
        }
        std::size_t held = 0;
        if (result == code::kSuccess && !resumeDestination(held)) {
            result = clearDestination(m_job.destination);
            if (result == code::kSuccess) {
                result = openDestination();
            }
        }
        const bool framed = m_header.tableBytes != 0;
        if (result == code::kSuccess && framed && !m_table.frames.empty()) {
            extractFrames({*m_source, m_header.uncompressedSize, std::move(m_table),
                           std::move(m_out), m_job.expectedCrc, held, std::move(m_heldReader)},
                          m_pool, m_buffers, m_syncs, m_request);
            return;
        }
        if (result == code::kSuccess && !framed) {
            m_needs = needsAt(m_read);
            decodeStream();
            return;
        }
        if (result == code::kSuccess) {
            result = checkEmptyContent();
        }
        finishWritten(result);
    }

private:
    using File = FailureDetail::File;

    void finish(int result) {
        m_request->finish(result, result == code::kSuccess ? FailureDetail{} : m_failure);
    }
    void finishWritten(int result) {
        if (result != code::kSuccess) {
            finish(result);
            return;
        }
        m_syncs.syncAndFinish(std::move(m_out), m_request);
    }

    // Notes where the extraction failed, the first failure only, and gives its code.
    int failAt(int result, File file, std::uint64_t offset, int error = 0) {
        if (m_failure.file == File::None) {
            m_failure = {file, offset, error};
        }
        return result;
    }
    int damagedAt(std::uint64_t offset, int result = code::kDecompressionFailed) {
        return failAt(result, File::Source, offset);
    }

    int openSource() {
        std::error_code error;
        if (const auto* path = std::get_if<std::filesystem::path>(&m_job.source)) {
            m_source.emplace(BundleSource::open(*path, error));
        } else {
            m_source.emplace(std::get<BundleSource>(m_job.source));
        }
        if (error) {
            return failAt(code::kReadFailed, File::Source, 0, error.value());
        }
        m_source->adviseSequential();
        std::array<std::uint8_t, kBundleHeaderSize> bytes{};
        const std::size_t count = read(bytes, error);
        if (error) {
            return code::kReadFailed;
        }
        switch (decodeBundleHeader({bytes.data(), count}, m_header)) {
            case HeaderStatus::Valid:
                return declaresExpectedSize() ? code::kSuccess : damagedAt(0);
            case HeaderStatus::UnsupportedVersion:
                return damagedAt(0, code::kIncompatible);
            case HeaderStatus::NotABundle:
                break;
        }
        return damagedAt(0, code::kNotABundle);
    }

    // The source's next bytes, front to back; a failed read is noted where it stopped.
    std::size_t read(std::span<std::uint8_t> buffer, std::error_code& error) {
        const std::size_t count = m_source->readAt(m_read, buffer, error);
        m_read += count;
        if (error) {
            failAt(code::kReadFailed, File::Source, m_read, error.value());
        }
        return count;
    }

    bool declaresExpectedSize() const {
        const auto& expected = m_job.expectedSize;
        return !expected || (*expected >= 0 &&
                             static_cast<std::uint64_t>(*expected) == m_header.uncompressedSize);
    }

    int readTableBytes(std::vector<std::uint8_t>& bytes) {
        // The header alone claims the table's size: a short file must not make us take gigabytes.
        if (m_header.tableBytes > kMaxFrameTableBytes ||
            m_header.tableBytes > m_source->length() - kBundleHeaderSize) {
            return damagedAt(kBundleHeaderSize);
        }
        bytes.resize(m_header.tableBytes);
        std::error_code error;
        const std::size_t count = read(bytes, error);
        if (error) {
            return code::kReadFailed;
        }
        bytes.resize(count);
        return code::kSuccess;
    }

    int readFrameTable() {
        std::vector<std::uint8_t> bytes;
        if (const int result = readTableBytes(bytes); result != code::kSuccess) {
            return result;
        }
        return decodeAnyFrameTable(bytes, m_header, m_source->length(), m_table)
                   ? code::kSuccess
                   : damagedAt(kBundleHeaderSize);
    }

    // A delta bundle: its table checked, then its base, before the destination is touched; the
    // result is written afresh (a leftover of an interrupted apply is not resumed).
    int applyDeltaBundle() {
        std::vector<std::uint8_t> bytes;
        if (const int result = readTableBytes(bytes); result != code::kSuccess) {
            return result;
        }
        DeltaTable table;
        if (decodeDeltaTable(bytes, m_header, m_source->length(), table) !=
            DeltaTableStatus::Valid) {
            return damagedAt(kBundleHeaderSize);
        }
        if (!m_job.base) {
            return code::kNotTheBase;
        }
        UniqueFd base;
        const auto& known = m_job.base->identity;
        int result = openDeltaBase(m_job.base->file, known ? known() : std::nullopt, table, base);
        if (result == code::kNotTheBase && base.valid()) {
            if (std::optional<DeltaTable> self =
                    resultAsBase(base.get(), table, m_header.uncompressedSize)) {
                table = std::move(*self);
                result = code::kSuccess;
            }
        }
        if (result == code::kSuccess) {
            result = isSameFile(base.get(), m_job.destination)
                         ? code::kDestinationNotDeletable
                         : clearDestination(m_job.destination);
        }
        if (result == code::kSuccess) {
            result = openDestination();
        }
        return result == code::kSuccess
                   ? applyDelta(*m_source, table, m_header.uncompressedSize, base.get(),
                                std::move(m_out), *m_request, m_stopping, m_failure)
                   : result;
    }

    // A destination file left by an interrupted extraction of a bundle whose frames carry
    // checksums is kept, cut or grown to the bundle's size; `held` gives the frames that lay
    // wholly within it, which the extraction reads back and keeps where they match. Anything but
    // a regular file there (a link, a directory), and extraction with an expected CRC, start anew.
    bool resumeDestination(std::size_t& held) {
        struct stat info {};
        if (!m_table.checksummed || m_job.expectedCrc != 0 ||
            ::lstat(m_job.destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        UniqueFd fd(::open(m_job.destination.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd reader = fd.valid() ? openHeldFrames(m_job.destination, fd.get()) : UniqueFd();
        if (!reader.valid() ||
            ::ftruncate(fd.get(), static_cast<off_t>(m_header.uncompressedSize)) != 0) {
            return false;
        }
        allocateBlocks(fd.get(), m_header.uncompressedSize);
        held = framesWithin(m_table, static_cast<std::uint64_t>(info.st_size));
        m_out = std::move(fd);
        m_heldReader = std::move(reader);
        return true;
    }

    int openDestination() {
        std::error_code error;
        m_out = openForWriting(m_job.destination, true, error);
        return error ? failAt(code::kWriteFailed, File::Destination, 0, error.value())
                     : code::kSuccess;
    }

    // A stream decodes in one buffer of the shared pool that holds its chunks and its decoder,
    // sized to the window of the frame it starts at, so that streams count in the pool's budget
    // as frames do. A frame needing a larger window gives the buffer back at its start (where
    // the decoder holds nothing) and waits for one that fits: nothing is held while waiting.
    void decodeStream() {
        auto self = shared_from_this();
        std::optional<Buffer> buffer =
            m_buffers.acquire({kInputChunk + kOutputChunk + m_needs.workspace,
                               [self](Buffer granted) { self->decodeLater(std::move(granted)); },
                               [self] { self->finish(code::kCancelled); }});
        if (buffer) {
            decodeWith(std::move(*buffer));
        }
    }

    // Back on a worker with the buffer granted while waiting.
    void decodeLater(Buffer granted) {
        auto self = shared_from_this();
        auto held = std::make_shared<Buffer>(std::move(granted));
        m_pool.submit(
            {[self, held](const std::atomic<bool>&) { self->decodeWith(std::move(*held)); },
             [self, held] {
                 self->m_buffers.release(std::move(*held));
                 self->finish(code::kCancelled);
             }});
    }

    void decodeWith(Buffer buffer) {
        const std::optional<int> result = decompress(buffer);
        m_buffers.release(std::move(buffer));
        if (result) {
            finishWritten(*result);
        } else {
            decodeStream();
        }
    }

    // What decoding the frame at `offset` of the source needs; a header that cannot be read
    // needs the least, and its decoding reports the failure.
    DecoderNeeds needsAt(std::uint64_t offset) const {
        std::array<std::uint8_t, kFrameHeaderMax> header{};
        std::error_code ignored;
        return decoderNeeds({header.data(), m_source->readAt(offset, header, ignored)});
    }

    // Decodes from m_read on into `buffer`; a result code, or none when a frame needs more
    // than the buffer holds (m_needs then says what, and m_read is back at the frame's start).
    std::optional<int> decompress(Buffer& buffer) {
        const std::span<std::uint8_t> input(buffer.bytes.get(), kInputChunk);
        const std::span<std::uint8_t> output(input.data() + kInputChunk, kOutputChunk);
        const std::span<std::uint8_t> workspace(output.data() + kOutputChunk,
                                                buffer.capacity - kInputChunk - kOutputChunk);
        int windowLog = m_needs.windowLog;
        ZSTD_DCtx* context = makeDecompressorIn(workspace, windowLog);
        if (context == nullptr) {
            return code::kDecompressionFailed;
        }
        bool atFrameStart = true;
        std::size_t held = 0;  // the start of a frame header carried over from the last chunk
        for (;;) {
            // Relaxed is enough: the flag only asks to stop early and guards no data.
            if (m_stopping.load(std::memory_order_relaxed)) {
                return code::kCancelled;
            }
            std::error_code error;
            const std::span<std::uint8_t> space(input.data() + held, input.size() - held);
            const std::size_t count = read(space, error);
            if (error) {
                return code::kReadFailed;
            }
            const bool endOfFile = count < space.size();
            if (held + count == 0) {
                break;
            }
            m_sawFrame = true;
            ZSTD_inBuffer in{input.data(), held + count, 0};
            // A full output buffer may mean the decoder holds more for this input, so call
            // again until it leaves room; at a frame's end it holds nothing, and another call
            // would wait for a new frame.
            bool outputFull = false;
            while (in.pos < in.size || outputFull) {
                if (atFrameStart) {
                    const std::span<const std::uint8_t> next(input.data() + in.pos,
                                                             in.size - in.pos);
                    if (next.size() < kFrameHeaderMax && !endOfFile) {
                        break;  // read the rest of the frame header first
                    }
                    if (int result = checkFrameStart(next); result != code::kSuccess) {
                        return damagedAt(m_read - in.size + in.pos, result);
                    }
                    const DecoderNeeds needs = decoderNeeds(next);
                    if (needs.workspace > workspace.size()) {
                        m_needs = needs;
                        m_read -= in.size - in.pos;
                        return std::nullopt;
                    }
                    if (needs.windowLog > windowLog) {
                        windowLog = needs.windowLog;
                        if ((context = makeDecompressorIn(workspace, windowLog)) == nullptr) {
                            return code::kDecompressionFailed;
                        }
                    }
                    atFrameStart = false;
                }
                ZSTD_outBuffer out{output.data(), output.size(), 0};
                m_frameRemaining = ZSTD_decompressStream(context, &out, &in);
                if (ZSTD_isError(m_frameRemaining)) {
                    return damagedAt(m_read - in.size + in.pos, zstdFailure(m_frameRemaining));
                }
                if (int result = emit({output.data(), out.pos}); result != code::kSuccess) {
                    return damagedAt(m_read - in.size + in.pos, result);
                }
                outputFull = out.pos == out.size && m_frameRemaining != 0;
                // The decoder stops at a frame's end, so what follows begins the next frame.
                atFrameStart = m_frameRemaining == 0;
            }
            held = in.size - in.pos;
            std::copy(input.begin() + static_cast<std::ptrdiff_t>(in.pos),
                      input.begin() + static_cast<std::ptrdiff_t>(in.size), input.begin());
            reportProgress();
            if (endOfFile) {
                break;
            }
        }
        // No frame at all, or the last one cut short.
        if (!m_sawFrame || m_frameRemaining != 0 || m_written != m_header.uncompressedSize) {
            return damagedAt(m_read);
        }
        if (m_job.expectedCrc != 0 && m_crc != m_job.expectedCrc) {
            return damagedAt(m_read, code::kChecksumMismatch);
        }
        return code::kSuccess;
    }

    // A framed bundle of no frames holds no bytes, whose CRC is 0: any expected CRC differs.
    int checkEmptyContent() const {
        return m_job.expectedCrc != 0 ? code::kChecksumMismatch : code::kSuccess;
    }

    int emit(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) {
            return code::kSuccess;
        }
        // More than the header promised: corrupt, and not worth writing out.
        if (bytes.size() > m_header.uncompressedSize - m_written) {
            return code::kDecompressionFailed;
        }
        std::error_code error;
        writeFully(m_out.get(), bytes, error);
        if (error) {
            return failAt(code::kWriteFailed, File::Destination, m_written, error.value());
        }
        m_written += bytes.size();
        if (m_written - m_writebackFrom >= kWritebackStep) {
            startWriteback(m_out.get(), m_writebackFrom, m_written - m_writebackFrom);
            m_writebackFrom = m_written;
        }
        if (m_job.expectedCrc != 0) {
            m_crc = crc32(m_crc, bytes);
        }
        return code::kSuccess;
    }

    void reportProgress() {
        if (m_header.uncompressedSize != 0) {
            m_request->reportProgress(runningProgress(m_written, m_header.uncompressedSize));
        }
    }

    ExtractJob m_job;
    WorkerPool& m_pool;
    FrameBufferPool& m_buffers;
    OutputSync& m_syncs;
    std::shared_ptr<RecompressRequest> m_request;
    const std::atomic<bool>& m_stopping;
    BundleHeader m_header;
    FrameTable m_table;
    std::optional<BundleSource> m_source;
    std::uint64_t m_read = 0;  // the source's bytes read so far
    UniqueFd m_out;
    UniqueFd m_heldReader;  // a resumed output's own reader of the frames it may hold
    std::uint64_t m_written = 0;
    std::uint64_t m_writebackFrom = 0;  // the start of the output not yet sent to the disk
    std::uint32_t m_crc = 0;
    DecoderNeeds m_needs;  // what the stream's decoder needs at the frame m_read is at
    bool m_sawFrame = false;
    std::size_t m_frameRemaining = 1;  // zstd's hint; 0 exactly at a frame's end
    FailureDetail m_failure;           // where the extraction failed, once it has
};

}  // namespace

void extractBundle(ExtractJob job, WorkerPool& pool, FrameBufferPool& buffers, OutputSync& syncs,
                   const std::shared_ptr<RecompressRequest>& request,
                   const std::atomic<bool>& stopping) {
    // Shared, as a stream that waits for its buffer goes on later from the pool's line.
    std::make_shared<Extraction>(std::move(job), pool, buffers, syncs, request, stopping)->run();
}

}  // namespace engine::desktop
