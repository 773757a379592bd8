// The app's resources: text resources by name, raw data resources loaded in the background with
// progress, and the location of the streaming assets.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/frame_waker.h"

namespace engine {

enum class AssetKind { Text, RawData };

// A loaded resource. It owns its bytes until it is unloaded (IResources::unload), which frees them.
// Touched only by the main thread once its request is done.
class Asset {
public:
    Asset(AssetKind kind, std::vector<std::uint8_t> bytes)
        : m_kind(kind), m_bytes(std::move(bytes)) {}

    AssetKind kind() const { return m_kind; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    bool isLoaded() const { return m_loaded; }

    // Hands the content over, so that a caller that consumes it need not copy it; the asset is
    // left unloaded.
    std::vector<std::uint8_t> takeBytes() {
        m_loaded = false;
        return std::exchange(m_bytes, {});
    }

    // Frees the content; called by unload.
    void release() {
        std::vector<std::uint8_t>().swap(m_bytes);
        m_loaded = false;
    }

private:
    AssetKind m_kind;
    std::vector<std::uint8_t> m_bytes;
    bool m_loaded = true;
};

// One background load. The loader reports through reportProgress and finish; any thread may read.
// Progress and the done flag share one atomic word (a reader that sees progress 1 also sees the
// request done), and the asset is published before it, so a reader that saw isDone() may take it.
class ResourceRequest {
public:
    // `waker`, when given, is woken once the request is finished (not at progress reports).
    explicit ResourceRequest(std::shared_ptr<FrameWaker> waker = nullptr)
        : m_waker(std::move(waker)) {}

    float progress() const { return std::bit_cast<float>(static_cast<std::uint32_t>(load())); }
    bool isDone() const { return (load() & kDoneBit) != 0; }
    // The loaded asset, or nullptr when nothing was loaded; meaningful once isDone() is true.
    std::shared_ptr<Asset> asset() const { return isDone() ? m_asset : nullptr; }

    // Loader side (also used by test doubles to script a request). Call finish once; reports
    // after it are ignored.
    void reportProgress(float value) {
        std::uint64_t current = m_state.load(std::memory_order_relaxed);
        while ((current & kDoneBit) == 0 &&
               !m_state.compare_exchange_weak(current, pack(value, false),
                                              std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
    }
    void finish(std::shared_ptr<Asset> loaded) {
        m_asset = std::move(loaded);
        std::uint64_t current = m_state.load(std::memory_order_relaxed);
        float last = m_asset ? 1.0f : std::bit_cast<float>(static_cast<std::uint32_t>(current));
        m_state.store(pack(last, true), std::memory_order_release);
        // After the release store that publishes the result: the woken frame sees it done.
        if (m_waker) {
            m_waker->wake();
        }
    }

private:
    static constexpr std::uint64_t kDoneBit = std::uint64_t{1} << 63;

    static std::uint64_t pack(float progress, bool done) {
        return std::uint64_t{std::bit_cast<std::uint32_t>(progress)} | (done ? kDoneBit : 0);
    }
    std::uint64_t load() const { return m_state.load(std::memory_order_acquire); }

    std::shared_ptr<FrameWaker> m_waker;
    std::atomic<std::uint64_t> m_state{pack(0.0f, false)};
    std::shared_ptr<Asset> m_asset;
};

class IResources {
public:
    virtual ~IResources() = default;

    // The whole text resource, or nullopt when there is none by that name. Throws when the
    // resource exists but cannot be read.
    virtual std::optional<std::u16string> loadText(std::u16string_view name) = 0;
    // Starts loading a resource of the given kind; the request ends with no asset when there is
    // none. May give nullptr when no request could be made.
    virtual std::shared_ptr<ResourceRequest> loadAsync(std::u16string_view name,
                                                       AssetKind kind) = 0;
    // Frees the asset's content.
    virtual void unload(const std::shared_ptr<Asset>& asset) = 0;
    // The directory that holds the packaged bundles, one file per bundle.
    virtual std::filesystem::path streamingAssetsPath() const = 0;
};

}  // namespace engine
