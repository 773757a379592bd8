// Extracts a packaged bundle into its plain uncompressed form, streaming in fixed-size chunks so
// memory stays the same whatever the bundle's size.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "engine/desktop/bundle_source.h"

namespace engine::desktop {

struct ExtractJob {
    // A path is opened on the worker that extracts it.
    std::variant<std::filesystem::path, BundleSource> source;
    std::filesystem::path destination;
    std::uint32_t expectedCrc = 0;  // 0: only the bundle's own checksum is checked
    // The size its header must declare; another one is a damaged bundle, found before writing.
    std::optional<std::int64_t> expectedSize;
};

// Runs on the calling thread and gives a recompression result code. `progress` receives the
// fraction written, below 1 until the result is known; `stopping` turning true ends the work with
// the cancelled code. The destination is replaced only once the source is known to be a bundle;
// on failure a partial destination may remain, which the caller discards. Success means the
// output is on disk (its data synced), not only in the page cache.
int extractBundle(const ExtractJob& job, const std::function<void(float)>& progress,
                  const std::atomic<bool>& stopping);

}  // namespace engine::desktop
