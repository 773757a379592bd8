#include "engine/desktop/bundle_packer.h"

#include <sys/stat.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/desktop/pack_errors.h"
#include "engine/desktop/unique_fd.h"
#include "engine/desktop/worker_pool.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxDeleter>;

std::size_t workerThreads(const PackOptions& options) {
    return options.workers > 0 ? static_cast<std::size_t>(options.workers)
                               : WorkerPool::machineThreads();
}

// Sets what every packed frame carries; a one-stream bundle also gets zstd's own workers. Gives
// zstd's error, or 0; it never throws, as the workers call it too.
std::size_t configure(ZSTD_CCtx* context, int level, int zstdWorkers) {
    std::size_t result = ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    auto set = [&](ZSTD_cParameter parameter, int value) {
        if (!ZSTD_isError(result)) {
            result = ZSTD_CCtx_setParameter(context, parameter, value);
        }
    };
    set(ZSTD_c_compressionLevel, level);
    set(ZSTD_c_checksumFlag, 1);
    set(ZSTD_c_contentSizeFlag, 1);
    // Levels up to 19 stay within the window that extraction accepts; the ultra levels would not.
    if (level > 19) {
        set(ZSTD_c_windowLog, kPackerMaxWindowLog);
    }
    if (zstdWorkers > 0) {
        set(ZSTD_c_nbWorkers, zstdWorkers);
    }
    return ZSTD_isError(result) ? result : 0;
}

// Each thread keeps one compressor for every frame it packs: making one costs more than
// compressing a small file. Null when none could be made.
ZSTD_CCtx* threadCompressor() {
    thread_local CCtxPtr context(ZSTD_createCCtx());
    return context.get();
}

std::uint64_t fileSize(int fd, const std::filesystem::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failOnFile(lastError(), "Cannot read", path);
    }
    if (!S_ISREG(info.st_mode)) {
        failOnFile(std::make_error_code(std::errc::invalid_argument), "Not a regular file:", path);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// Where the packer reads and writes, with errors that name the file.
class PackFiles {
public:
    PackFiles(const std::filesystem::path& source, const std::filesystem::path& destination)
        : m_source(source), m_destination(destination) {
        std::error_code error;
        m_in = openForReading(source, error);
        if (error) {
            failOnFile(error, "Cannot open", source);
        }
        m_size = fileSize(m_in.get(), source);
        m_out = openForWriting(destination, false, error);
        if (error) {
            failOnFile(error, "Cannot create", destination);
        }
    }

    std::uint64_t size() const { return m_size; }

    // Fills the buffer from the source, which must hold exactly size() bytes in all.
    std::size_t read(std::span<std::uint8_t> buffer) {
        std::error_code error;
        const std::size_t count = readFully(m_in.get(), buffer, error);
        if (error) {
            failOnFile(error, "Cannot read", m_source);
        }
        m_consumed += count;
        if (m_consumed > m_size || (count < buffer.size() && m_consumed != m_size)) {
            failOnFile(std::make_error_code(std::errc::io_error),
                       "File changed while packing:", m_source);
        }
        return count;
    }
    std::uint64_t consumed() const { return m_consumed; }

    void write(std::span<const std::uint8_t> bytes) {
        std::error_code error;
        writeFully(m_out.get(), bytes, error);
        if (error) {
            failOnFile(error, "Cannot write", m_destination);
        }
    }
    void writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
        std::error_code error;
        writeFullyAt(m_out.get(), bytes, offset, error);
        if (error) {
            failOnFile(error, "Cannot write", m_destination);
        }
    }
    void close() {
        if (std::error_code error = m_out.close()) {
            failOnFile(error, "Cannot write", m_destination);
        }
    }

private:
    const std::filesystem::path& m_source;
    const std::filesystem::path& m_destination;
    UniqueFd m_in;
    UniqueFd m_out;
    std::uint64_t m_size = 0;
    std::uint64_t m_consumed = 0;
};

void packStream(PackFiles& files, const PackOptions& options, const PackProgress& progress) {
    const std::uint64_t size = files.size();
    files.write(encodeBundleHeader({kBundleFormatVersion, size}));
    CCtxPtr compressor(ZSTD_createCCtx());
    if (!compressor) {
        throw std::bad_alloc();
    }
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    const int zstdWorkers =
        ZSTD_isError(bounds.error) || options.workers == 1
            ? 0
            : std::min(static_cast<int>(workerThreads(options)), bounds.upperBound);
    checkZstd(configure(compressor.get(), options.level, zstdWorkers));
    checkZstd(ZSTD_CCtx_setPledgedSrcSize(compressor.get(), size));
    std::vector<std::uint8_t> inBuffer(ZSTD_CStreamInSize() * 8);
    std::vector<std::uint8_t> outBuffer(ZSTD_CStreamOutSize() * 8);
    bool finished = false;
    while (!finished) {
        const std::size_t count = files.read(inBuffer);
        const bool last = files.consumed() == size;
        ZSTD_inBuffer input{inBuffer.data(), count, 0};
        ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
        bool drained = false;
        while (!drained) {
            ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
            std::size_t remaining = ZSTD_compressStream2(compressor.get(), &output, &input, mode);
            checkZstd(remaining);
            files.write({outBuffer.data(), output.pos});
            drained = last ? remaining == 0 : input.pos == input.size;
        }
        finished = last;
        if (progress) {
            progress(files.consumed(), size);
        }
    }
}

// Room for a buffer of `size` bytes, grown only when too small. Left uninitialised: only the
// bytes read or compressed into it are ever used.
void reserve(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& capacity, std::size_t size) {
    if (capacity < size) {
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        capacity = size;
    }
}

}  // namespace

// One frame on its way through the pipeline: read, compressed, written.
struct BundlePacker::Frame {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t dataCapacity = 0;
    std::size_t dataSize = 0;
    std::unique_ptr<std::uint8_t[]> packed;
    std::size_t packedCapacity = 0;
    std::size_t packedSize = 0;  // or zstd's error code
    std::uint64_t checksum = 0;  // of the data, taken where it is at hand
    bool compressed = true;      // guarded by the pipeline's mutex while the frame is queued

    void reserve(std::size_t size) {
        desktop::reserve(data, dataCapacity, size);
        desktop::reserve(packed, packedCapacity, ZSTD_compressBound(size));
    }

    // Leaves zstd's error in packedSize on failure; throwing on a worker would end the process.
    void compress(int level) {
        ZSTD_CCtx* context = threadCompressor();
        if (context == nullptr) {
            packedSize = static_cast<std::size_t>(-ZSTD_error_memory_allocation);
        } else if (std::size_t error = configure(context, level, 0); error != 0) {
            packedSize = error;
        } else {
            packedSize =
                ZSTD_compress2(context, packed.get(), packedCapacity, data.get(), dataSize);
        }
        checksum = frameChecksum({data.get(), dataSize});
    }
};

// The frames of one bundle: the calling thread reads frame i while the workers compress the
// frames before it, and writes each in order once compressed, after the header's room. The
// header with the frame table goes in last. A bounded ring of frames is in flight.
class BundlePacker::Pipeline {
public:
    Pipeline(PackFiles& files, const PackOptions& options,
             std::vector<std::unique_ptr<Frame>>& ring, WorkerPool* workers,
             const PackProgress& progress)
        : m_files(files),
          m_options(options),
          m_ring(ring),
          m_workers(workers),
          m_progress(progress),
          m_offset(content() ? contentHeaderSize(frameCount())
                             : framedHeaderSize(files.size(), options.frameSize)) {}
    // However the packing ends, no worker still uses a frame.
    ~Pipeline() {
        for (std::size_t i = m_written; i < m_read; ++i) {
            awaitCompressed(frame(i));
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void run() {
        const std::uint64_t size = m_files.size();
        const std::uint64_t frames = frameCount();
        // Enough frames in flight that every worker has one while the next is read.
        m_depth = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_workers == nullptr ? 1 : m_workers->size() + 2, frames));
        while (m_ring.size() < m_depth) {
            m_ring.push_back(std::make_unique<Frame>());
        }
        const std::size_t frameBytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_options.frameSize, size));
        for (; m_read < frames; ++m_read) {
            if (m_read - m_written == m_depth) {
                writeNext();
            }
            Frame& next = frame(m_read);
            next.reserve(frameBytes);
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_options.frameSize, size - m_files.consumed()));
            next.dataSize = m_files.read({next.data.get(), wanted});
            startCompressing(next);
        }
        while (m_written < m_read) {
            writeNext();
        }
        m_files.writeAt(
            content() ? encodeContentHeader(size, m_table) : encodeFramedHeader(size, m_table), 0);
    }

private:
    bool content() const { return m_options.framedVersion == kContentFormatVersion; }
    std::size_t frameCount() const {
        return static_cast<std::size_t>((m_files.size() + m_options.frameSize - 1) /
                                        m_options.frameSize);
    }

    Frame& frame(std::size_t index) { return *m_ring[index % m_depth]; }

    void startCompressing(Frame& frame) {
        if (m_workers == nullptr) {
            frame.compress(m_options.level);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            frame.compressed = false;
        }
        // The pool lives as long as the packer, which outlives every pipeline, so a job is never
        // cancelled; if one were, the frame would fail rather than keep the calling thread waiting.
        m_workers->submit({[this, &frame](const std::atomic<bool>&) {
                               frame.compress(m_options.level);
                               markCompressed(frame);
                           },
                           [this, &frame] {
                               frame.packedSize = static_cast<std::size_t>(-ZSTD_error_GENERIC);
                               markCompressed(frame);
                           }});
    }

    void markCompressed(Frame& frame) {
        // Notified under the lock: once the calling thread sees the last frame compressed, it
        // may end the pipeline, and with it this condition variable.
        std::lock_guard lock(m_mutex);
        frame.compressed = true;
        m_compressed.notify_all();
    }

    void awaitCompressed(Frame& frame) {
        std::unique_lock lock(m_mutex);
        m_compressed.wait(lock, [&frame] { return frame.compressed; });
    }

    void writeNext() {
        Frame& done = frame(m_written);
        awaitCompressed(done);
        ++m_written;
        checkZstd(done.packedSize);
        m_files.writeAt({done.packed.get(), done.packedSize}, m_offset);
        m_table.frames.push_back({m_offset, static_cast<std::uint32_t>(done.packedSize),
                                  static_cast<std::uint32_t>(done.dataSize), m_done,
                                  done.checksum});
        m_offset += done.packedSize;
        m_done += done.dataSize;
        if (m_progress) {
            m_progress(m_done, m_files.size());
        }
    }

    PackFiles& m_files;
    const PackOptions& m_options;
    std::vector<std::unique_ptr<Frame>>& m_ring;
    WorkerPool* m_workers;  // null: compress on the calling thread
    const PackProgress& m_progress;
    FrameTable m_table{content() ? 0 : m_options.frameSize, {}, content(), 0};
    std::size_t m_depth = 0;    // frames of the ring in use
    std::uint64_t m_offset;     // where the next frame goes in the bundle
    std::uint64_t m_done = 0;   // source bytes packed and written
    std::size_t m_read = 0;     // frames read and handed to the workers
    std::size_t m_written = 0;  // frames written, in order
    std::mutex m_mutex;         // guards each frame's `compressed`
    std::condition_variable m_compressed;
};

BundlePacker::BundlePacker(const PackOptions& options) : m_options(options) {
    if (options.frameSize > kMaxFrameSize) {
        throw std::invalid_argument("frame size above " + std::to_string(kMaxFrameSize));
    }
    if (options.framedVersion != kFramedFormatVersion &&
        options.framedVersion != kContentFormatVersion) {
        throw std::invalid_argument("no framed format " + std::to_string(options.framedVersion));
    }
}

BundlePacker::~BundlePacker() = default;

WorkerPool& BundlePacker::workers() {
    if (!m_workers) {
        m_workers = std::make_unique<WorkerPool>(workerThreads(m_options), ThreadPriority::Normal);
    }
    return *m_workers;
}

void BundlePacker::pack(const std::filesystem::path& source,
                        const std::filesystem::path& destination, const PackProgress& progress) {
    PackFiles files(source, destination);
    if (m_options.frameSize == 0) {
        packStream(files, m_options, progress);
    } else {
        // A bundle of one frame is packed on the calling thread, with no hand-over.
        const bool parallel = m_options.workers != 1 && files.size() > m_options.frameSize;
        Pipeline(files, m_options, m_frames, parallel ? &workers() : nullptr, progress).run();
    }
    files.close();
}

void packBundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                const PackOptions& options, const PackProgress& progress) {
    BundlePacker(options).pack(source, destination, progress);
}

}  // namespace engine::desktop
