/*
 * Wraps another recompressor so that its extractions seem to run at a set speed. The inner work
 * starts at once and at its own pace; the caller gets an outer request, whose progress and success
 * are held back to what the clock allows. A pass over the waiting requests moves them on, made
 * either by the background thread or by pumpOnTime. The list of requests is shared between them
 * under one mutex, and whatever is left in it at destruction is finished there.
 */
#include "hosts/paced_recompressor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/unique_fd.h"
#include "engine/services.h"

namespace hosts {
namespace {

// The background thread's pause between two passes.
constexpr auto kPassInterval = std::chrono::milliseconds(10);
// pumpOnTime waits no longer than this for the extractions, so that a stuck one cannot hang it.
constexpr auto kLongestWait = std::chrono::seconds(10);

// The uncompressed size from the bundle's header; 0 when the file is not a readable bundle (the
// extraction then fails by itself, unpaced).
std::uint64_t uncompressedSize(const std::filesystem::path& source) {
    std::array<std::uint8_t, engine::desktop::kBundleHeaderSize> bytes{};
    std::error_code error;
    const engine::desktop::UniqueFd in = engine::desktop::openForReading(source, error);
    // A file shorter than a header gives fewer bytes, and only those are passed to the decoder.
    const std::size_t read = error ? 0 : engine::desktop::readFully(in.get(), bytes, error);
    engine::desktop::BundleHeader header;
    if (error || engine::desktop::decodeBundleHeader(std::span(bytes.data(), read), header) !=
                     engine::desktop::HeaderStatus::Valid) {
        return 0;
    }
    return header.uncompressedSize;
}

}  // namespace

PacedRecompressor::PacedRecompressor(std::shared_ptr<engine::IBundleRecompressor> inner,
                                     double bytesPerSecond, std::shared_ptr<engine::IClock> clock)
    : m_inner(std::move(inner)), m_bytesPerSecond(bytesPerSecond), m_clock(std::move(clock)) {
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds.
    if (!m_inner || !m_clock || !(bytesPerSecond > 0.0)) {
        throw std::invalid_argument(
            "a paced recompressor needs a recompressor, a clock and a speed");
    }
}

PacedRecompressor::~PacedRecompressor() {
    {
        // The flag is set under the lock, so the thread cannot miss it between testing it and
        // going to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The thread has ended by now, so no pass runs beside this loop. Each outer request still
    // waiting is finished, so that nobody is left waiting on it: with the inner result if there is
    // one, even ahead of its time, else as cancelled.
    for (const Paced& paced : m_paced) {
        paced.outer->finish(paced.inner->isDone() ? paced.inner->result()
                                                  : engine::recompress_result::kCancelled);
    }
}

std::shared_ptr<engine::RecompressRequest> PacedRecompressor::recompress(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    engine::Compression compression, std::uint32_t expectedCrc,
    std::optional<std::int64_t> expectedSize, engine::ThreadPriority priority) {
    return pace(
        m_inner->recompress(source, destination, compression, expectedCrc, expectedSize, priority),
        source);
}

std::shared_ptr<engine::RecompressRequest> PacedRecompressor::recompressOver(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const engine::DeltaBase& base, std::optional<std::int64_t> expectedSize,
    engine::ThreadPriority priority) {
    return pace(m_inner->recompressOver(source, destination, base, expectedSize, priority), source);
}

std::shared_ptr<engine::RecompressRequest> PacedRecompressor::pace(
    std::shared_ptr<engine::RecompressRequest> inner, const std::filesystem::path& source) {
    // No inner request means nothing to pace, and the caller sees the same null.
    if (!inner) {
        return nullptr;
    }
    auto outer = std::make_shared<engine::RecompressRequest>(engine::services().waker);
    // Read before the lock is taken, so that file access does not hold up a pass. 100 MB at 50 MB
    // per second gives 2 seconds; an unreadable header gives 0, which means unpaced. Each request
    // has the full speed to itself, so two at once are not slowed by each other.
    const double seconds = static_cast<double>(uncompressedSize(source)) / m_bytesPerSecond;
    std::lock_guard lock(m_mutex);
    const double now = m_clock->now();
    m_paced.push_back({std::move(inner), outer, now, seconds});
    // Only the first request sets this; later ones leave it alone.
    if (!m_firstRequestAt) {
        m_firstRequestAt = now;
    }
    return outer;
}

void PacedRecompressor::startThread() {
    // Already started, so a repeated call does nothing.
    if (m_thread.joinable()) {
        return;
    }
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // pump takes the same mutex itself, so it must be free during the call.
            lock.unlock();
            pump();
            lock.lock();
            // The predicate lets the destructor end this wait early.
            m_wake.wait_for(lock, kPassInterval, [this] { return m_stopping; });
        }
    });
}

std::optional<double> PacedRecompressor::firstRequestAt() const {
    std::lock_guard lock(m_mutex);
    return m_firstRequestAt;
}

// Makes a pass whose outcome depends on the clock rather than on how fast the machine extracts: it
// first waits until each inner extraction is as far as its time allows, or done.
void PacedRecompressor::pumpOnTime() {
    {
        std::lock_guard lock(m_mutex);
        const double now = m_clock->now();
        // Real time, whatever clock the pacing uses, and one deadline shared by all the requests.
        const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
        for (const Paced& paced : m_paced) {
            const double allowed =
                paced.seconds > 0.0 ? std::min(1.0, (now - paced.start) / paced.seconds) : 1.0;
            while (!paced.inner->isDone() &&
                   static_cast<double>(paced.inner->progress()) < allowed &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    // Called after the block above has released the mutex, since pump locks it again.
    pump();
}

void PacedRecompressor::pump() {
    std::lock_guard lock(m_mutex);
    const double now = m_clock->now();
    std::erase_if(m_paced, [now](const Paced& paced) {
        const double elapsed = now - paced.start;
        // For a request of 2 seconds, 1 second after its start this is 0.5, so an inner progress
        // of 0.8 is shown as 0.5.
        const double allowed = paced.seconds > 0.0 ? std::min(1.0, elapsed / paced.seconds) : 1.0;
        const bool innerDone = paced.inner->isDone();
        const int result = innerDone ? paced.inner->result() : 0;
        // A failure is not held back: only a success waits for its time.
        if (innerDone && (result != engine::recompress_result::kSuccess || allowed >= 1.0)) {
            // Returning true drops the request from the list, so later passes and the destructor
            // cannot finish it a second time.
            paced.outer->finish(result, paced.inner->failure());
            return true;
        }
        const float shown = std::min(paced.inner->progress(), static_cast<float>(allowed));
        // Progress 1 means done, so a request still waiting shows just below it.
        paced.outer->reportProgress(std::min(shown, 0.999f));
        return false;
    });
}

}  // namespace hosts
