// A simulated phone's storage for the desktop: a bundle extraction lasts at least as long as
// writing its uncompressed bytes at a given speed would, and its progress never runs ahead of
// that. The extraction itself is the real one; only its completion is held back, so that a
// person can watch an install that a desktop would finish in a few milliseconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/recompression.h"

namespace hosts {

class PacedRecompressor final : public engine::IBundleRecompressor {
public:
    // bytesPerSecond must be positive.
    PacedRecompressor(std::shared_ptr<engine::IBundleRecompressor> inner, double bytesPerSecond,
                      std::shared_ptr<engine::IClock> clock);
    // Stops pacing; requests still paced end with the inner result, or as cancelled.
    ~PacedRecompressor() override;
    PacedRecompressor(const PacedRecompressor&) = delete;
    PacedRecompressor& operator=(const PacedRecompressor&) = delete;

    std::shared_ptr<engine::RecompressRequest> recompress(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination,
                                                          engine::Compression compression,
                                                          std::uint32_t expectedCrc,
                                                          std::optional<std::int64_t> expectedSize,
                                                          engine::ThreadPriority priority) override;
    std::shared_ptr<engine::RecompressRequest> recompressOver(
        const std::filesystem::path& source, const std::filesystem::path& destination,
        const engine::DeltaBase& base, std::optional<std::int64_t> expectedSize,
        engine::ThreadPriority priority) override;

    // Paces on a background thread, a pass every few milliseconds.
    void startThread();
    // One pass over the requests: passes on progress and finishes those whose time has come.
    void pump();
    // The same pass, after waiting for each extraction to reach the point its time allows, so
    // that what a frame shows depends only on the clock (for reproducible screenshots).
    void pumpOnTime();
    // The clock's time at the first request, if one was made.
    std::optional<double> firstRequestAt() const;

private:
    // Paces the request `inner` (null: none could be made) by the size of `source`.
    std::shared_ptr<engine::RecompressRequest> pace(
        std::shared_ptr<engine::RecompressRequest> inner, const std::filesystem::path& source);

    struct Paced {
        std::shared_ptr<engine::RecompressRequest> inner;
        std::shared_ptr<engine::RecompressRequest> outer;
        double start = 0.0;
        double seconds = 0.0;
    };

    std::shared_ptr<engine::IBundleRecompressor> m_inner;
    double m_bytesPerSecond;
    std::shared_ptr<engine::IClock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Paced> m_paced;
    std::optional<double> m_firstRequestAt;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace hosts
