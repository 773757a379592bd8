// The app's resources: text resources by name, raw data resources loaded in the background with
// progress, and the location of the streaming assets.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// The asset is published by finish before the done flag, so a reader that saw isDone() may take it.
class ResourceRequest {
public:
    float progress() const { return m_progress.load(std::memory_order_relaxed); }
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // The loaded asset, or nullptr when nothing was loaded; meaningful once isDone() is true.
    std::shared_ptr<Asset> asset() const { return isDone() ? m_asset : nullptr; }

    // Loader side (also used by test doubles to script a request).
    void reportProgress(float value) { m_progress.store(value, std::memory_order_relaxed); }
    void finish(std::shared_ptr<Asset> loaded) {
        m_asset = std::move(loaded);
        if (m_asset) {
            m_progress.store(1.0f, std::memory_order_relaxed);
        }
        m_done.store(true, std::memory_order_release);
    }

private:
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_done{false};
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
