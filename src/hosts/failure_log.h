// Writes the cause of every failed bundle extraction and resource load of the app to the log:
// the installer shows the user one text per failure and logs nothing of it, so without this a
// damaged package would leave the log empty. It stands between the app and the package's
// services, and is checked once per frame on the main thread; a check looks at the extractions
// that finished since the last, not at every one in flight.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/recompression.h"
#include "engine/resources.h"

namespace hosts {

class FailureLog final : public engine::IBundleRecompressor, public engine::IResources {
public:
    FailureLog(std::shared_ptr<engine::IBundleRecompressor> recompressor,
               std::shared_ptr<engine::IResources> resources);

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

    std::optional<std::u16string> loadText(std::u16string_view name) override;
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view name,
                                                       engine::AssetKind kind) override;
    void unload(const std::shared_ptr<engine::Asset>& asset) override;
    std::filesystem::path streamingAssetsPath() const override;

    // Logs the requests that have failed since the last call, and forgets the finished ones.
    void check();

private:
    // Keeps the request to log it when it fails (null: it could not start).
    std::shared_ptr<engine::RecompressRequest> watch(
        std::shared_ptr<engine::RecompressRequest> request, const std::filesystem::path& source,
        const std::filesystem::path& destination);

public:
    // The recompressor it stands before.
    const std::shared_ptr<engine::IBundleRecompressor>& recompressor() const {
        return m_recompressor;
    }

private:
    struct Extraction {
        std::shared_ptr<engine::RecompressRequest> request;
        std::string what;
        std::filesystem::path source;
        std::filesystem::path destination;
    };
    struct Load {
        std::shared_ptr<engine::ResourceRequest> request;
        std::string what;
    };
    // The keys of the extractions that finished, queued by the threads that finish them.
    struct Finished {
        std::mutex mutex;
        std::vector<std::uint64_t> keys;
    };

    // Logs the extraction of `key` if it failed and forgets it; false while it is not yet seen
    // done (told before its result is published).
    bool report(std::uint64_t key);

    // The recompressor ends first, as the app's own clean-up ends it (members end in reverse).
    std::shared_ptr<engine::IResources> m_resources;
    std::shared_ptr<engine::IBundleRecompressor> m_recompressor;
    // By key, which counts up in the order they started: the order of the log.
    std::map<std::uint64_t, Extraction> m_extractions;
    std::uint64_t m_nextKey = 0;
    std::shared_ptr<Finished> m_finished = std::make_shared<Finished>();
    // Told finished and not yet reported.
    std::vector<std::uint64_t> m_finishing;
    std::vector<Load> m_loads;
};

// "decompression failed (9)": what a recompression's result code means.
std::string recompressResultText(int result);

// "; failed at byte 4096 of /data/a.bundle: Input/output error": where a recompression of `source`
// into `destination` failed, empty when it is not known.
std::string failureDetailText(const engine::FailureDetail& failure,
                              const std::filesystem::path& source,
                              const std::filesystem::path& destination);

}  // namespace hosts
