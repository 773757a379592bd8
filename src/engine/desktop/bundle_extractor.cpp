#include "engine/desktop/bundle_extractor.h"

#include <sys/stat.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/crc32.h"
#include "engine/desktop/unique_fd.h"
#include "engine/recompression.h"

namespace engine::desktop {
namespace {

namespace code = recompress_result;

constexpr std::size_t kInputChunk = std::size_t{1} << 20;
constexpr std::size_t kOutputChunk = std::size_t{1} << 20;
// Writeback of the output starts every this many bytes, so that the disk works while the
// extraction goes on and the final sync finds little left to write.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// Progress stays below 1 until the output is verified and closed.
constexpr float kMaxRunningProgress = 0.999f;

struct DCtxDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

int zstdFailure(std::size_t result) {
    return ZSTD_getErrorCode(result) == ZSTD_error_checksum_wrong ? code::kChecksumMismatch
                                                                  : code::kDecompressionFailed;
}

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

// The state of one extraction between reading the header and closing the output.
class Extraction {
public:
    Extraction(const ExtractJob& job, const std::function<void(float)>& progress,
               const std::atomic<bool>& stopping)
        : m_job(job), m_progress(progress), m_stopping(stopping) {}

    int run() {
        int result = openSource();
        if (result == code::kSuccess) {
            result = clearDestination(m_job.destination);
        }
        if (result == code::kSuccess) {
            result = openDestination();
        }
        if (result == code::kSuccess) {
            result = decompress();
        }
        if (result == code::kSuccess) {
            result = finish();
        }
        return result;
    }

private:
    int openSource() {
        std::error_code error;
        if (const auto* path = std::get_if<std::filesystem::path>(&m_job.source)) {
            m_source.emplace(BundleSource::open(*path, error));
        } else {
            m_source.emplace(std::get<BundleSource>(m_job.source));
        }
        if (error) {
            return code::kReadFailed;
        }
        m_source->adviseSequential();
        std::array<std::uint8_t, kBundleHeaderSize> bytes{};
        const std::size_t count = read(bytes, error);
        if (error) {
            return code::kReadFailed;
        }
        switch (decodeBundleHeader({bytes.data(), count}, m_header)) {
            case HeaderStatus::Valid:
                return declaresExpectedSize() ? code::kSuccess : code::kDecompressionFailed;
            case HeaderStatus::UnsupportedVersion:
                return code::kIncompatible;
            case HeaderStatus::NotABundle:
                break;
        }
        return code::kNotABundle;
    }

    // The source's next bytes, front to back.
    std::size_t read(std::span<std::uint8_t> buffer, std::error_code& error) {
        const std::size_t count = m_source->readAt(m_read, buffer, error);
        m_read += count;
        return count;
    }

    bool declaresExpectedSize() const {
        const auto& expected = m_job.expectedSize;
        return !expected || (*expected >= 0 &&
                             static_cast<std::uint64_t>(*expected) == m_header.uncompressedSize);
    }

    int openDestination() {
        std::error_code error;
        m_out = openForWriting(m_job.destination, true, error);
        return error ? code::kWriteFailed : code::kSuccess;
    }

    int decompress() {
        std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context(ZSTD_createDCtx());
        if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                                                            kMaxWindowLog))) {
            return code::kDecompressionFailed;
        }
        std::vector<std::uint8_t> input(kInputChunk);
        std::vector<std::uint8_t> output(kOutputChunk);
        std::size_t frameRemaining = 1;  // zstd's hint; 0 exactly at a frame's end
        bool atFrameStart = true;
        bool sawFrame = false;
        std::size_t held = 0;  // the start of a frame header carried over from the last chunk
        for (;;) {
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
            sawFrame = true;
            ZSTD_inBuffer in{input.data(), held + count, 0};
            // A full output buffer may mean the decoder holds more for this input, so call
            // again until it leaves room; at a frame's end it holds nothing, and another call
            // would wait for a new frame.
            bool outputFull = false;
            while (in.pos < in.size || outputFull) {
                if (atFrameStart) {
                    const std::span<const std::uint8_t> next(input.data() + in.pos,
                                                             in.size - in.pos);
                    if (next.size() < kFrameProbe && !endOfFile) {
                        break;  // read the rest of the frame header first
                    }
                    if (int result = checkFrameStart(next); result != code::kSuccess) {
                        return result;
                    }
                    atFrameStart = false;
                }
                ZSTD_outBuffer out{output.data(), output.size(), 0};
                frameRemaining = ZSTD_decompressStream(context.get(), &out, &in);
                if (ZSTD_isError(frameRemaining)) {
                    return zstdFailure(frameRemaining);
                }
                if (int result = emit({output.data(), out.pos}); result != code::kSuccess) {
                    return result;
                }
                outputFull = out.pos == out.size && frameRemaining != 0;
                // The decoder stops at a frame's end, so what follows begins the next frame.
                atFrameStart = frameRemaining == 0;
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
        if (!sawFrame || frameRemaining != 0 || m_written != m_header.uncompressedSize) {
            return code::kDecompressionFailed;
        }
        if (m_job.expectedCrc != 0 && m_crc != m_job.expectedCrc) {
            return code::kChecksumMismatch;
        }
        return code::kSuccess;
    }

    // Bytes that tell a frame's kind and, for a zstd frame, its checksum flag.
    static constexpr std::size_t kFrameProbe = 5;

    // Every frame is a zstd frame or a skippable one. The format promises zstd's content
    // checksum on each zstd frame, since a frame without one cannot be verified; the flag is bit
    // 2 of the frame header descriptor, right after the frame magic. Other magics (the decoder's
    // legacy formats among them) are not part of the format.
    static int checkFrameStart(std::span<const std::uint8_t> bytes) {
        constexpr std::uint32_t kZstdFrameMagic = 0xFD2FB528;
        constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
        constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
        if (bytes.size() < kFrameProbe) {
            return code::kDecompressionFailed;
        }
        std::uint32_t magic = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        if ((magic & kSkippableMagicMask) == kSkippableMagic) {
            return code::kSuccess;
        }
        if (magic != kZstdFrameMagic) {
            return code::kDecompressionFailed;
        }
        return (bytes[4] & 0x04u) != 0 ? code::kSuccess : code::kNotABundle;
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
            return code::kWriteFailed;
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
        if (!m_progress || m_header.uncompressedSize == 0) {
            return;
        }
        double fraction =
            static_cast<double>(m_written) / static_cast<double>(m_header.uncompressedSize);
        m_progress(std::min(static_cast<float>(fraction), kMaxRunningProgress));
    }

    // Success is reported only once the output is on disk, so that whoever records the result
    // never lists data that a power loss could take away.
    int finish() {
        std::error_code error;
        syncData(m_out.get(), error);
        if (error) {
            return code::kWriteFailed;
        }
        return m_out.close() ? code::kWriteFailed : code::kSuccess;
    }

    const ExtractJob& m_job;
    const std::function<void(float)>& m_progress;
    const std::atomic<bool>& m_stopping;
    BundleHeader m_header;
    std::optional<BundleSource> m_source;
    std::uint64_t m_read = 0;  // the source's bytes read so far
    UniqueFd m_out;
    std::uint64_t m_written = 0;
    std::uint64_t m_writebackFrom = 0;  // the start of the output not yet sent to the disk
    std::uint32_t m_crc = 0;
};

}  // namespace

int extractBundle(const ExtractJob& job, const std::function<void(float)>& progress,
                  const std::atomic<bool>& stopping) {
    return Extraction(job, progress, stopping).run();
}

}  // namespace engine::desktop
