// Asynchronous asset-bundle recompression: turns a packaged bundle into the uncompressed form the
// game reads, in the background, with progress, a done flag and a result code.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/frame_waker.h"

namespace engine {

// The target form of a recompression. Only the plain uncompressed form exists.
enum class Compression { Uncompressed };

// Priority of the worker that carries out background work; Low is the engine's lowest.
enum class ThreadPriority { Low, BelowNormal, Normal, High };

// Result codes of a recompression. The installer maps each to its user text, so the numbers are
// fixed; codes that the desktop service never produces are kept for doubles and other backends.
namespace recompress_result {
inline constexpr int kSuccess = 0;
inline constexpr int kCancelled = 1;
inline constexpr int kChecksumMismatch = 2;  // the content checksum (or expected CRC) differs
inline constexpr int kCachingFailed = 3;
inline constexpr int kNotABundle = 4;  // no packaged-bundle header
inline constexpr int kNoSerializedData = 5;
inline constexpr int kIncompatible = 6;  // a header of a format version this engine cannot read
inline constexpr int kAlreadyLoaded = 7;
inline constexpr int kReadFailed = 8;           // the source cannot be opened or read
inline constexpr int kDecompressionFailed = 9;  // corrupt, truncated or of the wrong size
inline constexpr int kWriteFailed = 10;  // the destination cannot be created or written (disk full)
inline constexpr int kDestinationNotDeletable = 11;  // an old destination cannot be replaced
inline constexpr int kDestinationIsLoadedArchive = 12;
inline constexpr int kDestinationNotArchive = 13;
// A delta bundle over a file that is not its base: missing, another version or damaged.
inline constexpr int kNotTheBase = 14;
}  // namespace recompress_result

// Where a failed recompression stopped, for the log: the file at fault, the byte of it where the
// failure was found and the errno of the failed call (0 when the bytes, not the system, were at
// fault: a damaged frame). File None: no detail is known.
struct FailureDetail {
    enum class File : std::uint8_t { None, Source, Destination };
    File file = File::None;
    std::uint64_t offset = 0;
    int error = 0;
};

// One recompression in flight. The worker reports through reportProgress and finish; any thread
// may read. Progress, done flag and result live in one atomic word, so a reader that sees progress
// 1 also sees the request done: progress reaches 1 only when the request finishes successfully.
class RecompressRequest {
public:
    // `waker`, when given, is woken once the request is finished (not at progress reports).
    explicit RecompressRequest(std::shared_ptr<FrameWaker> waker = nullptr)
        : m_waker(std::move(waker)) {}

    float progress() const { return std::bit_cast<float>(static_cast<std::uint32_t>(load())); }
    bool isDone() const { return (load() & kDoneBit) != 0; }
    // The result code; meaningful once isDone() is true.
    int result() const { return static_cast<std::int16_t>((load() >> 32) & 0xFFFFu); }

    // Where it failed; meaningful once isDone() is true. Written only before the release store in
    // finish and read after an acquire load that saw the done bit, so that pair orders it.
    const FailureDetail& failure() const { return m_failure; }

    // The part of the progress that an interrupted extraction had already done and that this one
    // kept (its frames read back and checked), reported before any progress that includes it:
    // done, but not at this request's speed.
    float kept() const { return m_kept.load(std::memory_order_acquire); }

    // Worker side (also used by test doubles to script a request). Reports after finish are
    // ignored.
    void reportKept(float value) { m_kept.store(value, std::memory_order_release); }
    // The relaxed loads only seed the exchange, which checks the word again itself. Progress
    // publishes nothing; the release store in finish publishes the worker's writes (the
    // destination's bytes) to a reader whose acquire load sees the done bit.
    void reportProgress(float value) {
        std::uint64_t current = m_state.load(std::memory_order_relaxed);
        while ((current & kDoneBit) == 0 &&
               !m_state.compare_exchange_weak(current, pack(value, 0, false),
                                              std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
    }
    // `failure` tells where a failure stopped; it is written before the store that publishes it.
    void finish(int resultCode, const FailureDetail& failure = {}) {
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard lock(m_finishMutex);
            m_finishing = true;
            listeners = std::exchange(m_onFinish, {});
        }
        for (const auto& listener : listeners) {
            listener();
        }
        m_failure = failure;
        // Only the last progress is read, to keep it in the finished word.
        std::uint64_t current = m_state.load(std::memory_order_relaxed);
        float last = resultCode == recompress_result::kSuccess
                         ? 1.0f
                         : std::bit_cast<float>(static_cast<std::uint32_t>(current));
        m_state.store(pack(last, resultCode, true), std::memory_order_release);
        // After the release store that publishes the result: the woken frame sees it done.
        if (m_waker) {
            m_waker->wake();
        }
    }

    // Runs `listener` once, when the request finishes (after those given before it): on the thread
    // that finishes it, before the result is published, so that whoever sees the request done also
    // sees what the listener did; at once when the request is finishing already. For a watcher
    // that looks only at the requests that finished, not at every one each frame, and for the
    // service that admits the next extraction once one ends.
    void onFinish(std::function<void()> listener) {
        std::unique_lock lock(m_finishMutex);
        if (!m_finishing) {
            m_onFinish.push_back(std::move(listener));
            return;
        }
        lock.unlock();
        listener();
    }

private:
    static constexpr std::uint64_t kDoneBit = std::uint64_t{1} << 63;

    static std::uint64_t pack(float progress, int resultCode, bool done) {
        return std::uint64_t{std::bit_cast<std::uint32_t>(progress)} |
               std::uint64_t{static_cast<std::uint16_t>(resultCode)} << 32 | (done ? kDoneBit : 0);
    }
    std::uint64_t load() const { return m_state.load(std::memory_order_acquire); }

    std::shared_ptr<FrameWaker> m_waker;
    std::atomic<std::uint64_t> m_state{pack(0.0f, 0, false)};
    std::atomic<float> m_kept{0.0f};
    FailureDetail m_failure;
    std::mutex m_finishMutex;
    bool m_finishing = false;
    std::vector<std::function<void()>> m_onFinish;
};

// The installed file that a delta bundle updates, read and never written.
struct DeltaBase {
    std::filesystem::path file;
    // Its identity as the manifest knows it (engine/content_identity.h), asked on the worker and
    // only of a delta bundle; none or nullopt: the file is read to learn it.
    std::function<std::optional<std::uint64_t>()> identity;
};

class IBundleRecompressor {
public:
    virtual ~IBundleRecompressor() = default;

    // Starts recompressing `source` into `destination`. `expectedCrc` 0 means no check beyond the
    // bundle's own checksum. A destination file that an interrupted extraction left is resumed
    // where the bundle's frames carry checksums: only its frames that do not match are extracted
    // again; the result is the same as a fresh extraction's. With an `expectedSize`, a bundle whose
    // header declares another uncompressed size is damaged (kDecompressionFailed) and nothing is
    // written. May give nullptr when no request could be made.
    virtual std::shared_ptr<RecompressRequest> recompress(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination,
                                                          Compression compression,
                                                          std::uint32_t expectedCrc,
                                                          std::optional<std::int64_t> expectedSize,
                                                          ThreadPriority priority) = 0;

    // The same, into the uncompressed form with no expected CRC, where a delta bundle's base is
    // `base`: a delta bundle is applied over it, and one whose base it is not ends with
    // kNotTheBase before anything is written. Other bundles extract as above. (Pure, so that no
    // service standing before another can drop the base unseen.)
    virtual std::shared_ptr<RecompressRequest> recompressOver(
        const std::filesystem::path& source, const std::filesystem::path& destination,
        const DeltaBase& base, std::optional<std::int64_t> expectedSize,
        ThreadPriority priority) = 0;
};

}  // namespace engine
