// Resources of an installer package directory on the desktop: a resource is a file directly in
// the directory, named after the resource with an extension of its kind (text: .json, .txt; raw
// data: .apk, .bytes, .bin). So `Package.json` is the text resource "Package", `Runtime.apk` the
// raw data resource "Runtime", and `StreamingAssets/` holds the packaged bundles.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/resources.h"

namespace engine::desktop {

class WorkerPool;

class PackageResources final : public IResources {
public:
    // Each finished load wakes `waker`, if given.
    explicit PackageResources(std::filesystem::path packageDirectory,
                              std::shared_ptr<FrameWaker> waker = nullptr);
    // Stops loads in flight at their next chunk (they end with no asset) and joins the loader.
    ~PackageResources() override;

    // UTF-8 content (a byte-order mark is skipped); nullopt when there is no such resource. The
    // file is read as a document (engine/document_file.h): bounded, and a regular file only.
    std::optional<std::u16string> loadText(std::u16string_view name) override;
    // Loads in chunks on a background thread. The request ends with no asset when the resource
    // does not exist, is of another kind or cannot be read (the error is logged).
    std::shared_ptr<ResourceRequest> loadAsync(std::u16string_view name, AssetKind kind) override;
    void unload(const std::shared_ptr<Asset>& asset) override;
    std::filesystem::path streamingAssetsPath() const override;

    // The file behind a resource, if there is one.
    std::optional<std::filesystem::path> find(std::u16string_view name, AssetKind kind) const;

private:
    std::filesystem::path m_directory;
    std::shared_ptr<FrameWaker> m_waker;
    std::unique_ptr<WorkerPool> m_loader;
};

}  // namespace engine::desktop
