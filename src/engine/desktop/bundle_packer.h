// Packs plain files into packaged bundles (see bundle_format.h): one zstd stream, or independent
// frames that are read, compressed on every core and written in order, one pipeline per bundle.
// One packer serves any number of bundles, so a game of many small files pays for its threads
// and compressors once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/desktop/bundle_format.h"

namespace engine::desktop {

class WorkerPool;

struct PackOptions {
    int level = 3;
    // 0 compresses on one worker per hardware thread; 1 on the calling thread alone.
    int workers = 0;
    // The decompressed size of each frame of a framed bundle; 0 packs one stream.
    std::uint32_t frameSize = kDefaultFrameSize;
    // The format of a framed bundle: content (checksummed frames) or fixed-size frames.
    std::uint32_t framedVersion = kContentFormatVersion;
};

// Called now and then with the source bytes consumed so far and the source's size.
using PackProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class BundlePacker {
public:
    // Throws std::invalid_argument for a frame size above kMaxFrameSize or an unknown framed
    // format.
    explicit BundlePacker(const PackOptions& options = {});
    ~BundlePacker();
    BundlePacker(const BundlePacker&) = delete;
    BundlePacker& operator=(const BundlePacker&) = delete;

    // Packs the file `source` into the packaged bundle `destination` (created or replaced).
    // Throws std::system_error naming the file that failed.
    void pack(const std::filesystem::path& source, const std::filesystem::path& destination,
              const PackProgress& progress = {});

private:
    struct Frame;
    class Pipeline;

    WorkerPool& workers();

    PackOptions m_options;
    std::unique_ptr<WorkerPool> m_workers;  // started with the first bundle of several frames
    std::vector<std::unique_ptr<Frame>> m_frames;  // kept from bundle to bundle
};

// One bundle with a packer of its own.
void packBundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                const PackOptions& options = {}, const PackProgress& progress = {});

}  // namespace engine::desktop
