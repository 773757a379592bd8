#include "engine/desktop/framed_extraction.h"

// For ZSTD_d_stableOutBuffer: a frame decoded straight into its output buffer needs no window.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "engine/desktop/crc32.h"
#include "engine/desktop/direct_output.h"
#include "engine/desktop/frame_resume.h"
#include "engine/desktop/output_sync.h"
#include "engine/desktop/zstd_frames.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

namespace code = recompress_result;
using Buffer = FrameBufferPool::Buffer;
static_assert(FrameBufferPool::kAlignment % DirectOutput::kAlignment == 0,
              "a frame of a pooled buffer can be written straight to the disk");

// Frames in flight for one bundle, at most; more would add waiting but little speed.
constexpr std::size_t kMaxFramesInFlight = 12;
// Checkers of the frames a resumed output may hold, at most, each with one direct read in
// flight: a few keep the disk reading beside the writer, which is what a resumed run waits for.
constexpr std::size_t kCheckers = 4;
// A frame's compressed bytes are read in pieces of this size.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;

// A worker's own decompressor and read buffer, kept for every frame it decompresses.
struct WorkerState {
    DCtxPtr decompressor;
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kReadPiece);
};

WorkerState& workerState() {
    thread_local WorkerState state;
    return state;
}

// Where each frame's bytes begin in the output: the sum of the sizes before it.
std::vector<std::uint64_t> outputOffsets(const FrameTable& table) {
    std::vector<std::uint64_t> offsets;
    offsets.reserve(table.frames.size());
    std::uint64_t offset = 0;
    for (const FrameEntry& frame : table.frames) {
        offsets.push_back(offset);
        offset += frame.size;
    }
    return offsets;
}

// What every frame is decoded in, and each of the first `held` frames read back in.
std::size_t bufferSize(const FrameTable& table, std::size_t held) {
    std::size_t largest = 0;
    for (std::size_t i = 0; i < table.frames.size(); ++i) {
        largest = std::max<std::size_t>(
            largest, i < held ? heldFrameSpan(table.frames[i]) : table.frames[i].size);
    }
    return largest;
}

class FramedExtraction : public std::enable_shared_from_this<FramedExtraction> {
public:
    FramedExtraction(FramedBundle bundle, WorkerPool& pool, FrameBufferPool& buffers,
                     OutputSync& syncs, std::shared_ptr<RecompressRequest> request)
        : m_bundle(std::move(bundle)),
          m_pool(pool),
          m_buffers(buffers),
          m_syncs(syncs),
          m_request(std::move(request)),
          m_output(m_bundle.output.get()),
          m_offsets(outputOffsets(m_bundle.table)),
          m_crcs(m_bundle.expectedCrc != 0 ? m_bundle.table.frames.size() : 0),
          m_held(std::min(m_bundle.heldFrames, m_bundle.table.frames.size())),
          m_bufferSize(bufferSize(m_bundle.table, m_held.count())) {}

    void start() {
        const std::size_t tasks =
            std::min({m_pool.size(), kMaxFramesInFlight, m_bundle.table.frames.size()});
        // The frames the output may hold are checked while the tasks decode the missing ones,
        // so that the writer does not wait for the check.
        const std::size_t checkers = std::min({kCheckers, m_pool.size(), m_held.count()});
        if (tasks == 0) {
            finish();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_tasks = tasks + checkers;
        }
        for (std::size_t i = 0; i < checkers; ++i) {
            submit(&FramedExtraction::runCheck, {});
        }
        for (std::size_t i = 0; i < tasks; ++i) {
            submit(&FramedExtraction::runTask, {});
        }
    }

private:
    // One turn of a decoding task (runTask) or of a checker (runCheck).
    using Turn = void (FramedExtraction::*)(const std::atomic<bool>&, std::optional<Buffer>);

    // A turn queued with the buffer it was granted while it waited, or with none.
    void submit(Turn turn, std::optional<Buffer> granted) {
        auto self = shared_from_this();
        auto held = std::make_shared<std::optional<Buffer>>(std::move(granted));
        m_pool.submit({[self, turn, held](const std::atomic<bool>& stopping) {
                           ((*self).*turn)(stopping, std::move(*held));
                       },
                       [self, held] {
                           self->fail(code::kCancelled);
                           self->endTask(std::move(*held));
                       }});
    }

    // One frame the output may hold checked in a buffer of the shared pool, then back to the end
    // of the queue while such frames are left. The buffer is kept between turns: given back, it
    // would be waited for behind the decoded frames that wait for the writer, and the reads would
    // stall while the writer works, leaving the disk idle beside it.
    void runCheck(const std::atomic<bool>& stopping, std::optional<Buffer> buffer) {
        // Relaxed is enough: the flag only asks to stop early and guards no data.
        if (stopping.load(std::memory_order_relaxed)) {
            fail(code::kCancelled);
        }
        if (failed() || !m_held.unclaimed()) {
            endTask(std::move(buffer));
            return;
        }
        if (!buffer && !(buffer = acquireBuffer(&FramedExtraction::runCheck))) {
            return;
        }
        const std::size_t index = m_held.claim();
        if (index < m_held.count() && check(index, *buffer)) {
            decodeAndDeliver(index, std::move(*buffer));
            buffer.reset();
        }
        if (!failed() && m_held.unclaimed()) {
            submit(&FramedExtraction::runCheck, std::move(buffer));
            return;
        }
        endTask(std::move(buffer));
    }

    // Reads a frame taken from those the output may hold back into `buffer` and records what it
    // finds; true when it is missing and its decoding was handed to this check. A frame found
    // held is done: it counts as kept, and the writer passes over it.
    bool check(std::size_t index, Buffer& buffer) {
        const FrameEntry& frame = m_bundle.table.frames[index];
        const bool held =
            holdsFrame(m_bundle.heldReader.get(), frame, {buffer.bytes.get(), buffer.capacity});
        const bool decode = m_held.settle(index, held);
        if (!held) {
            return decode;
        }
        std::unique_lock lock(m_mutex);
        // Kept before the progress that includes it, so that it never reads as this run's speed.
        m_kept += frame.size;
        m_request->reportKept(static_cast<float>(static_cast<double>(m_kept) /
                                                 static_cast<double>(m_bundle.uncompressedSize)));
        reportProgress();
        // The writer may be waiting for this verdict to pass over the frame.
        writeUnlessAnotherIs(lock);
        return false;
    }

    // Whether this task decodes the frame of its turn: not when the output holds it, nor when
    // its checker, still reading it back, takes the decoding over. A frame nobody has read back
    // yet is checked here, into the buffer it would be decoded into.
    bool decodesHere(std::size_t index, Buffer& buffer) {
        if (index >= m_held.count()) {
            return true;
        }
        if (m_held.take(index)) {
            check(index, buffer);
        } else if (m_held.handOver(index)) {
            return false;
        }
        return m_held.verdict(index) == HeldFrames::Verdict::Missing;
    }

    // One frame, then back to the end of the queue while frames are left.
    void runTask(const std::atomic<bool>& stopping, std::optional<Buffer> buffer) {
        // Relaxed is enough: the flag only asks to stop early and guards no data.
        if (stopping.load(std::memory_order_relaxed)) {
            fail(code::kCancelled);
        }
        if (failed() || !framesLeft()) {
            endTask(std::move(buffer));
            return;
        }
        if (!buffer && !(buffer = acquireBuffer(&FramedExtraction::runTask))) {
            return;
        }
        // A frame is claimed only with a buffer to decode it into, so the writer's next frame is
        // always being decoded: the frames that wait for it can never hold every buffer.
        // Relaxed is enough: the counter only hands out distinct indices; the frames' bytes pass
        // between threads under m_mutex.
        const std::size_t position = m_next.fetch_add(1, std::memory_order_relaxed);
        if (position >= m_bundle.table.frames.size()) {
            endTask(std::move(buffer));
            return;
        }
        const std::size_t index = frameAt(position);
        if (decodesHere(index, *buffer)) {
            decodeAndDeliver(index, std::move(*buffer));
        } else {
            giveBack(std::move(buffer));
        }
        if (!failed() && framesLeft()) {
            submit(&FramedExtraction::runTask, {});
            return;
        }
        taskEnded();
    }

    // A buffer now, or none: the task then waits in the buffers' line, off the workers and still
    // counted among the tasks, and is queued again by `submit` with the buffer it is granted.
    std::optional<Buffer> acquireBuffer(Turn turn) {
        auto self = shared_from_this();
        return m_buffers.acquire(
            {m_bufferSize, [self, turn](Buffer granted) { self->submit(turn, std::move(granted)); },
             [self] {
                 self->fail(code::kCancelled);
                 self->taskEnded();
             }});
    }

    void endTask(std::optional<Buffer> buffer) {
        giveBack(std::move(buffer));
        taskEnded();
    }

    bool framesLeft() const {
        // Relaxed is enough: a stale value only costs one more task turn that finds nothing.
        return m_next.load(std::memory_order_relaxed) < m_bundle.table.frames.size();
    }

    // A failure notes in `failure` the source's byte where it was found.
    int decodeFrame(std::size_t index, Buffer& buffer, FailureDetail& failure) {
        const FrameEntry& frame = m_bundle.table.frames[index];
        const auto damagedAt = [&failure](std::uint64_t offset, int result) {
            failure = {FailureDetail::File::Source, offset, 0};
            return result;
        };
        WorkerState& worker = workerState();
        if (int result = prepare(worker); result != code::kSuccess) {
            return result;
        }
        ZSTD_outBuffer out{buffer.bytes.get(), frame.size, 0};
        const std::uint64_t end = frame.offset + frame.compressedSize;
        std::size_t remaining = 1;  // zstd's hint; 0 once the frame is complete
        for (std::uint64_t position = frame.offset; position < end;) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(worker.input.size(), end - position));
            std::error_code error;
            const std::size_t count =
                m_bundle.source.readAt(position, {worker.input.data(), wanted}, error);
            if (error) {
                failure = {FailureDetail::File::Source, position + count, error.value()};
                return code::kReadFailed;
            }
            if (count < wanted) {
                // The source is shorter than its table says.
                return damagedAt(position + count, code::kDecompressionFailed);
            }
            if (position == frame.offset) {
                // A frame must be a checksummed zstd frame; a skippable one would give no bytes.
                if (int result = checkFrameStart({worker.input.data(), count});
                    result != code::kSuccess) {
                    return damagedAt(position, result);
                }
            }
            position += count;
            ZSTD_inBuffer in{worker.input.data(), count, 0};
            while (in.pos < in.size) {
                const std::size_t before = in.pos + out.pos;
                remaining = ZSTD_decompressStream(worker.decompressor.get(), &out, &in);
                if (ZSTD_isError(remaining)) {
                    return damagedAt(position - count + in.pos, zstdFailure(remaining));
                }
                // The frame ends before its listed end, or holds more than its listed size.
                if ((remaining == 0 && in.pos < in.size) || in.pos + out.pos == before) {
                    return damagedAt(position - count + in.pos, code::kDecompressionFailed);
                }
            }
        }
        // zstd checked the frame's checksum as it reached the frame's end.
        if (remaining != 0 || out.pos != frame.size) {
            return damagedAt(frame.offset, code::kDecompressionFailed);
        }
        if (m_bundle.table.checksummed &&
            frameChecksum({buffer.bytes.get(), frame.size}) != frame.checksum) {
            return damagedAt(frame.offset, code::kChecksumMismatch);
        }
        if (!m_crcs.empty()) {
            m_crcs[index] = crc32(0, {buffer.bytes.get(), frame.size});
        }
        return code::kSuccess;
    }

    static int prepare(WorkerState& worker) {
        if (!worker.decompressor) {
            worker.decompressor = makeDecompressor();
        }
        ZSTD_DCtx* context = worker.decompressor.get();
        if (context == nullptr || ZSTD_isError(ZSTD_DCtx_reset(context, ZSTD_reset_session_only)) ||
            ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_stableOutBuffer, 1))) {
            return code::kDecompressionFailed;
        }
        return code::kSuccess;
    }

    void decodeAndDeliver(std::size_t index, Buffer buffer) {
        FailureDetail failure;
        const int result = decodeFrame(index, buffer, failure);
        deliver(index, std::move(buffer), result, failure);
    }

    // Hands a decoded frame (or its failure) to the writer. Whichever task finds nobody writing
    // becomes the writer, so one thread at a time writes the file, front to back, while the
    // others go on decoding.
    void deliver(std::size_t index, Buffer buffer, int result, const FailureDetail& failure) {
        if (result != code::kSuccess) {
            fail(result, failure);
            giveBack(std::move(buffer));
        }
        std::unique_lock lock(m_mutex);
        if (result == code::kSuccess) {
            m_ready.emplace(index, std::move(buffer));
        }
        writeUnlessAnotherIs(lock);
    }

    void writeUnlessAnotherIs(std::unique_lock<std::mutex>& lock) {
        if (!m_writing) {
            m_writing = true;
            writeInOrder(lock);
            m_writing = false;
        }
    }

    // The order in which frames are claimed and written: those past what the output may hold
    // first, as they surely need decoding, then those it may hold (by when mostly checked) from
    // the back, towards the checkers that walk from the front.
    std::size_t frameAt(std::size_t position) const {
        const std::size_t count = m_bundle.table.frames.size();
        const std::size_t past = count - m_held.count();
        return position < past ? m_held.count() + position : count - 1 - position;
    }

    void reportProgress() {
        m_request->reportProgress(runningProgress(m_written + m_kept, m_bundle.uncompressedSize));
    }

    // Appends every frame that is next in order, also those delivered meanwhile, with the lock
    // let go while each is written.
    void writeInOrder(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            skipHeld();
            if (failed()) {
                // Frames delivered while the lock was let go to give buffers back are discarded
                // too: once this writer returns, nothing else would.
                while (!m_ready.empty()) {
                    discardReady(lock);
                }
                return;
            }
            if (m_nextToWrite == m_bundle.table.frames.size()) {
                return;
            }
            const std::size_t index = frameAt(m_nextToWrite);
            auto next = m_ready.find(index);
            if (next == m_ready.end()) {
                return;
            }
            Buffer frame = std::move(next->second);
            m_ready.erase(next);
            lock.unlock();
            FailureDetail failure;
            const int written = write(index, frame, failure);
            giveBack(std::move(frame));
            lock.lock();
            if (written != code::kSuccess) {
                fail(written, failure);
                continue;
            }
            m_written += m_bundle.table.frames[index].size;
            ++m_nextToWrite;
            reportProgress();
        }
    }

    // The writer passes over the frames the output holds. Called under m_mutex; a frame found
    // held after this looked is passed by whoever found it, which takes m_mutex after.
    void skipHeld() {
        while (m_nextToWrite < m_bundle.table.frames.size() &&
               m_held.verdict(frameAt(m_nextToWrite)) == HeldFrames::Verdict::Held) {
            ++m_nextToWrite;
        }
    }

    // Only the writer calls this, so the file is written in order by one thread at a time.
    int write(std::size_t index, const Buffer& frame, FailureDetail& failure) {
        const std::uint64_t offset = m_offsets[index];
        const std::size_t size = m_bundle.table.frames[index].size;
        std::error_code error;
        m_output.writeAt({frame.bytes.get(), size}, offset, error);
        if (error) {
            failure = {FailureDetail::File::Destination, offset, error.value()};
            return code::kWriteFailed;
        }
        return code::kSuccess;
    }

    // After a failure nothing more is written; the frames waiting for the writer give their
    // buffers back to the bundles that still run.
    void discardReady(std::unique_lock<std::mutex>& lock) {
        std::map<std::size_t, Buffer> ready;
        ready.swap(m_ready);
        lock.unlock();
        for (auto& entry : ready) {
            giveBack(std::move(entry.second));
        }
        lock.lock();
    }

    void giveBack(std::optional<Buffer> buffer) {
        if (buffer) {
            m_buffers.release(std::move(*buffer));
        }
    }

    // Relaxed is enough: the result guards no other data. A failing task takes m_mutex after its
    // store, so the writer, which checks under m_mutex, sees it before its next frame, and
    // finish() reads it after the task count's mutex has ordered every store. Only the task whose
    // failure is the first writes m_failure, and its task has not ended yet, so finish() reads it
    // after that same mutex too.
    void fail(int result, const FailureDetail& failure = {}) {
        int expected = code::kSuccess;
        if (m_result.compare_exchange_strong(expected, result, std::memory_order_relaxed)) {
            m_failure = failure;
        }
    }
    bool failed() const { return m_result.load(std::memory_order_relaxed) != code::kSuccess; }

    void taskEnded() {
        {
            std::lock_guard lock(m_mutex);
            if (--m_tasks != 0) {
                return;
            }
        }
        finish();
    }

    // Runs once, after every task has ended: every frame was written or the extraction failed,
    // and the mutex that counted the tasks down has made every frame's CRC visible here.
    void finish() {
        int result = m_result.load(std::memory_order_relaxed);
        if (result == code::kSuccess && m_nextToWrite != m_bundle.table.frames.size()) {
            result = code::kDecompressionFailed;
        }
        if (result == code::kSuccess && !m_crcs.empty() && wholeCrc() != m_bundle.expectedCrc) {
            result = code::kChecksumMismatch;
        }
        if (result != code::kSuccess) {
            m_request->finish(result, m_failure);
            return;
        }
        m_syncs.syncAndFinish(std::move(m_bundle.output), m_request);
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
    FrameBufferPool& m_buffers;
    OutputSync& m_syncs;
    std::shared_ptr<RecompressRequest> m_request;
    DirectOutput m_output;                       // used by the writer only
    const std::vector<std::uint64_t> m_offsets;  // each frame's place in the output
    std::vector<std::uint32_t> m_crcs;           // each written by the task of its frame
    HeldFrames m_held;                           // the frames the output may already hold
    const std::size_t m_bufferSize;              // what every frame is decoded or read back in
    std::atomic<std::size_t> m_next{0};          // the next position to claim (frameAt)
    std::atomic<int> m_result{code::kSuccess};   // the first failure
    FailureDetail m_failure;                     // where it was found, by the task that failed
    std::mutex m_mutex;                          // guards all below
    std::size_t m_tasks = 0;                     // running, queued or waiting for a buffer
    std::map<std::size_t, Buffer> m_ready;       // decoded frames waiting for the writer
    bool m_writing = false;                      // a task is appending frames
    std::size_t m_nextToWrite = 0;               // frames before this position are done
    std::uint64_t m_written = 0;                 // by this extraction
    std::uint64_t m_kept = 0;                    // held by the output already
};

}  // namespace

void extractFrames(FramedBundle bundle, WorkerPool& pool, FrameBufferPool& buffers,
                   OutputSync& syncs, std::shared_ptr<RecompressRequest> request) {
    std::make_shared<FramedExtraction>(std::move(bundle), pool, buffers, syncs, std::move(request))
        ->start();
}

}  // namespace engine::desktop
