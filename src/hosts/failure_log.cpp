/*
 * Wraps a recompressor and a resource service, hands their requests back unchanged, and logs the
 * ones that fail. Extractions are filed under a rising key, and their finish callback only queues
 * that key; resource loads go into a plain list. A later check() drains the queue, reports each
 * finished extraction and polls the loads. Only the key queue is shared with finishing threads and
 * locked, so starting requests and calling check() must stay on one thread.
 */
#include "hosts/failure_log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "brisk/text/utf.h"
#include "engine/log.h"
#include "engine/services.h"

namespace hosts {
namespace {

namespace result = engine::recompress_result;

struct ResultName {
    int code;
    const char* text;
};

// The count must equal the rows: a larger one would leave entries whose text is null, which
// recompressResultText would turn into a string.
constexpr std::array<ResultName, 15> kResultNames{{
    {result::kSuccess, "success"},
    {result::kCancelled, "cancelled"},
    {result::kChecksumMismatch, "checksum mismatch"},
    {result::kCachingFailed, "caching failed"},
    {result::kNotABundle, "not a bundle"},
    {result::kNoSerializedData, "no serialized data"},
    {result::kIncompatible, "incompatible format version"},
    {result::kAlreadyLoaded, "already loaded"},
    {result::kReadFailed, "read failed"},
    {result::kDecompressionFailed, "decompression failed"},
    {result::kWriteFailed, "write failed"},
    {result::kDestinationNotDeletable, "destination cannot be replaced"},
    {result::kDestinationIsLoadedArchive, "destination is a loaded archive"},
    {result::kDestinationNotArchive, "destination is not an archive"},
    {result::kNotTheBase, "not the delta's base"},
}};

// Looks the log up at each call; with no log set, the line is dropped.
void logLine(const std::string& line) {
    if (const auto& log = engine::services().log) {
        log->error(line);
    }
}

}  // namespace

// A code without a row still shows its number, as "unknown result (<code>)".
std::string recompressResultText(int code) {
    const auto found = std::find_if(kResultNames.begin(), kResultNames.end(),
                                    [code](const ResultName& name) { return name.code == code; });
    const std::string text = found == kResultNames.end() ? "unknown result" : found->text;
    return text + " (" + std::to_string(code) + ")";
}

// Starts with "; " because report() appends it to a sentence. With offset 4096 and error 0 it ends
// after the file's path, as there is no system message to add.
std::string failureDetailText(const engine::FailureDetail& failure,
                              const std::filesystem::path& source,
                              const std::filesystem::path& destination) {
    using File = engine::FailureDetail::File;
    if (failure.file == File::None) {
        return {};
    }
    const auto& file = failure.file == File::Source ? source : destination;
    std::string text =
        "; failed at byte " + std::to_string(failure.offset) + " of " + file.string();
    if (failure.error != 0) {
        text += ": " + std::generic_category().message(failure.error);
    }
    return text;
}

FailureLog::FailureLog(std::shared_ptr<engine::IBundleRecompressor> recompressor,
                       std::shared_ptr<engine::IResources> resources)
    : m_resources(std::move(resources)), m_recompressor(std::move(recompressor)) {}

std::shared_ptr<engine::RecompressRequest> FailureLog::recompress(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    engine::Compression compression, std::uint32_t expectedCrc,
    std::optional<std::int64_t> expectedSize, engine::ThreadPriority priority) {
    return watch(m_recompressor->recompress(source, destination, compression, expectedCrc,
                                            expectedSize, priority),
                 source, destination);
}

std::shared_ptr<engine::RecompressRequest> FailureLog::recompressOver(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const engine::DeltaBase& base, std::optional<std::int64_t> expectedSize,
    engine::ThreadPriority priority) {
    return watch(m_recompressor->recompressOver(source, destination, base, expectedSize, priority),
                 source, destination);
}

// Both kinds of recompression pass through here, so they share one key sequence and one report
// order. The stored request stays alive until it is reported, even if the caller drops it.
std::shared_ptr<engine::RecompressRequest> FailureLog::watch(
    std::shared_ptr<engine::RecompressRequest> request, const std::filesystem::path& source,
    const std::filesystem::path& destination) {
    const std::string what = "extracting " + source.string() + " into " + destination.string();
    if (!request) {
        logLine(what + " could not start");
    } else {
        const std::uint64_t key = m_nextKey++;
        // The entry goes in before the callback is set, since report() looks a queued key up
        // without checking that it is there.
        m_extractions.emplace(key, Extraction{request, what, source, destination});
        // The callback holds its own share of the queue and not `this`, so an extraction that
        // finishes after this object is gone still has a valid place to write.
        request->onFinish([finished = m_finished, key] {
            std::lock_guard lock(finished->mutex);
            finished->keys.push_back(key);
        });
    }
    return request;
}

std::optional<std::u16string> FailureLog::loadText(std::u16string_view name) {
    return m_resources->loadText(name);
}

std::shared_ptr<engine::ResourceRequest> FailureLog::loadAsync(std::u16string_view name,
                                                               engine::AssetKind kind) {
    auto request = m_resources->loadAsync(name, kind);
    // Names the folder that holds the streaming assets: /pkg/StreamingAssets is logged as /pkg.
    const std::string what = "loading the resource '" + brisk::text::toUtf8(name) + "' from " +
                             m_resources->streamingAssetsPath().parent_path().string();
    if (!request) {
        logLine(what + " could not start");
    } else {
        m_loads.push_back({request, what});
    }
    return request;
}

void FailureLog::unload(const std::shared_ptr<engine::Asset>& asset) {
    m_resources->unload(asset);
}

std::filesystem::path FailureLog::streamingAssetsPath() const {
    return m_resources->streamingAssetsPath();
}

void FailureLog::check() {
    {
        // The lock covers only the hand-over, so finishing threads never wait while lines are
        // logged.
        std::lock_guard lock(m_finished->mutex);
        m_finishing.insert(m_finishing.end(), m_finished->keys.begin(), m_finished->keys.end());
        m_finished->keys.clear();
    }
    // In the order the extractions started, whatever the order they finished in.
    std::sort(m_finishing.begin(), m_finishing.end());
    // Keys whose request is not yet done stay for the next check. With 3 left over and 5, 1 newly
    // queued, the order is 1, 3, 5.
    std::erase_if(m_finishing, [this](std::uint64_t key) { return report(key); });
    // Loads have no finish callback here, so each one pending is polled; a done request with a
    // null asset counts as failed.
    std::erase_if(m_loads, [](const Load& load) {
        if (!load.request->isDone()) {
            return false;
        }
        if (!load.request->asset()) {
            logLine(load.what + " failed: no such resource, or it cannot be read");
        }
        return true;
    });
}

bool FailureLog::report(std::uint64_t key) {
    const auto found = m_extractions.find(key);
    const Extraction& extraction = found->second;
    if (!extraction.request->isDone()) {
        return false;
    }
    const int code = extraction.request->result();
    // A cancelled extraction is logged too, as any code but success is.
    if (code != result::kSuccess) {
        // Progress is a fraction: 0.426 is logged as 43%.
        logLine(extraction.what + " failed: " + recompressResultText(code) + " at " +
                std::to_string(std::lround(extraction.request->progress() * 100.0f)) +
                "% of the bundle" +
                failureDetailText(extraction.request->failure(), extraction.source,
                                  extraction.destination));
    }
    // Ends the life of `extraction`, which refers into this entry, so it comes after the last use.
    m_extractions.erase(found);
    return true;
}

}  // namespace hosts
