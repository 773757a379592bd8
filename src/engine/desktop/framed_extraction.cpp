#include "engine/desktop/framed_extraction.h"

// For ZSTD_d_stableOutBuffer: a frame decoded straight into its output buffer needs no window.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/desktop/crc32.h"
#include "engine/desktop/zstd_frames.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

namespace code = recompress_result;

// Frames in flight for one bundle, at most; more would add memory but little speed.
constexpr std::size_t kMaxFramesInFlight = 12;
// A frame's compressed bytes are read in pieces of this size.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;

// A worker's buffers, kept for every frame it decompresses: no allocation per frame, and at
// most one frame's output per worker in memory.
struct FrameBuffers {
    DCtxPtr decompressor;
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kReadPiece);
    std::vector<std::uint8_t> output;
};

FrameBuffers& workerBuffers() {
    thread_local FrameBuffers buffers;
    return buffers;
}

class FramedExtraction : public std::enable_shared_from_this<FramedExtraction> {
public:
    FramedExtraction(FramedBundle bundle, WorkerPool& pool,
                     std::shared_ptr<RecompressRequest> request)
        : m_bundle(std::move(bundle)),
          m_pool(pool),
          m_request(std::move(request)),
          m_crcs(m_bundle.expectedCrc != 0 ? m_bundle.table.frames.size() : 0) {}

    void start() {
        const std::size_t tasks =
            std::min({m_pool.size(), kMaxFramesInFlight, m_bundle.table.frames.size()});
        if (tasks == 0) {
            finish();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_tasks = tasks;
        }
        for (std::size_t i = 0; i < tasks; ++i) {
            submitTask();
        }
    }

private:
    void submitTask() {
        auto self = shared_from_this();
        m_pool.submit({[self](const std::atomic<bool>& stopping) { self->runTask(stopping); },
                       [self] {
                           self->fail(code::kCancelled);
                           self->taskEnded();
                       }});
    }

    // One frame, then back to the end of the queue while frames are left.
    void runTask(const std::atomic<bool>& stopping) {
        if (stopping.load(std::memory_order_relaxed)) {
            fail(code::kCancelled);
        }
        const std::size_t frames = m_bundle.table.frames.size();
        const std::size_t index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index < frames && !failed()) {
            if (int result = decodeFrame(index); result != code::kSuccess) {
                fail(result);
            }
        }
        if (!failed() && m_next.load(std::memory_order_relaxed) < frames) {
            submitTask();
            return;
        }
        taskEnded();
    }

    int decodeFrame(std::size_t index) {
        const FrameEntry& frame = m_bundle.table.frames[index];
        FrameBuffers& buffers = workerBuffers();
        if (int result = prepare(buffers, frame.size); result != code::kSuccess) {
            return result;
        }
        ZSTD_outBuffer out{buffers.output.data(), frame.size, 0};
        const std::uint64_t end = frame.offset + frame.compressedSize;
        std::size_t remaining = 1;  // zstd's hint; 0 once the frame is complete
        for (std::uint64_t position = frame.offset; position < end;) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffers.input.size(), end - position));
            std::error_code error;
            const std::size_t count =
                m_bundle.source.readAt(position, {buffers.input.data(), wanted}, error);
            if (error) {
                return code::kReadFailed;
            }
            if (count < wanted) {
                return code::kDecompressionFailed;  // the source is shorter than its table says
            }
            if (position == frame.offset) {
                // A frame must be a checksummed zstd frame; a skippable one would give no bytes.
                if (int result = checkFrameStart({buffers.input.data(), count});
                    result != code::kSuccess) {
                    return result;
                }
            }
            position += count;
            ZSTD_inBuffer in{buffers.input.data(), count, 0};
            while (in.pos < in.size) {
                const std::size_t before = in.pos + out.pos;
                remaining = ZSTD_decompressStream(buffers.decompressor.get(), &out, &in);
                if (ZSTD_isError(remaining)) {
                    return zstdFailure(remaining);
                }
                // The frame ends before its listed end, or holds more than its listed size.
                if ((remaining == 0 && in.pos < in.size) || in.pos + out.pos == before) {
                    return code::kDecompressionFailed;
                }
            }
        }
        if (remaining != 0 || out.pos != frame.size) {
            return code::kDecompressionFailed;
        }
        if (m_bundle.table.checksummed &&
            frameChecksum({buffers.output.data(), frame.size}) != frame.checksum) {
            return code::kChecksumMismatch;
        }
        return write(index, {buffers.output.data(), frame.size});
    }

    static int prepare(FrameBuffers& buffers, std::size_t frameSize) {
        if (!buffers.decompressor) {
            buffers.decompressor = makeDecompressor();
        }
        ZSTD_DCtx* context = buffers.decompressor.get();
        if (context == nullptr || ZSTD_isError(ZSTD_DCtx_reset(context, ZSTD_reset_session_only)) ||
            ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_stableOutBuffer, 1))) {
            return code::kDecompressionFailed;
        }
        if (buffers.output.size() < frameSize) {
            buffers.output.resize(frameSize);
        }
        return code::kSuccess;
    }

    // Only verified bytes reach the output, each frame at its own place.
    int write(std::size_t index, std::span<const std::uint8_t> bytes) {
        const std::uint64_t offset = m_bundle.table.frames[index].outputOffset;
        std::error_code error;
        writeFullyAt(m_bundle.output.get(), bytes, offset, error);
        if (error) {
            return code::kWriteFailed;
        }
        // The disk works while the extraction goes on, so the final sync finds little to write.
        startWriteback(m_bundle.output.get(), offset, bytes.size());
        if (!m_crcs.empty()) {
            m_crcs[index] = crc32(0, bytes);
        }
        std::lock_guard lock(m_mutex);
        m_written += bytes.size();
        m_request->reportProgress(runningProgress(m_written, m_bundle.uncompressedSize));
        return code::kSuccess;
    }

    void fail(int result) {
        int expected = code::kSuccess;
        m_result.compare_exchange_strong(expected, result);
    }
    bool failed() const { return m_result.load() != code::kSuccess; }

    void taskEnded() {
        {
            std::lock_guard lock(m_mutex);
            if (--m_tasks != 0) {
                return;
            }
        }
        finish();
    }

    // Runs once, after every task has ended, so every frame's bytes and CRC are in.
    void finish() {
        int result = m_result.load();
        if (result == code::kSuccess && !m_crcs.empty() && wholeCrc() != m_bundle.expectedCrc) {
            result = code::kChecksumMismatch;
        }
        if (result == code::kSuccess) {
            result = syncAndClose(m_bundle.output);
        }
        m_request->finish(result);
    }

    std::uint32_t wholeCrc() const {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < m_crcs.size(); ++i) {
            crc = crc32Combine(crc, m_crcs[i], m_bundle.table.frames[i].size);
        }
        return crc;
    }

    FramedBundle m_bundle;
    WorkerPool& m_pool;
    std::shared_ptr<RecompressRequest> m_request;
    std::vector<std::uint32_t> m_crcs;          // each written by the task of its frame
    std::atomic<std::size_t> m_next{0};         // the next frame to claim
    std::atomic<int> m_result{code::kSuccess};  // the first failure
    std::mutex m_mutex;                         // guards the two below
    std::size_t m_tasks = 0;
    std::uint64_t m_written = 0;
};

}  // namespace

void extractFrames(FramedBundle bundle, WorkerPool& pool,
                   std::shared_ptr<RecompressRequest> request) {
    std::make_shared<FramedExtraction>(std::move(bundle), pool, std::move(request))->start();
}

}  // namespace engine::desktop
