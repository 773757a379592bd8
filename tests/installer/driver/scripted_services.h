// Scripted doubles of the platform services the driver uses: the bridge class, the resources,
// the bundle recompression and the asynchronous file output. Each records what it was asked and
// lets the test decide, frame by frame, when and how the work ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/async_file.h"
#include "engine/java_interop.h"
#include "engine/recompression.h"
#include "engine/resources.h"

namespace installer::testing {

// The bridge class com.mossbellworks.GameInstaller, scripted.
class ScriptedBridge final : public engine::IJavaClass {
public:
    enum class Permission {
        Immediate,  // the Runnable runs inside requestPermissions
        Deferred,   // the Runnable waits until completePending()
        Refused,    // requestPermissions gives false
        Throws,     // requestPermissions raises a Java error
    };

    explicit ScriptedBridge(std::filesystem::path filesDir) : m_filesDir(std::move(filesDir)) {}

    std::optional<std::string> callStaticString(std::string_view method,
                                                std::vector<engine::JavaArgument> args) override;
    bool callStaticBool(std::string_view method, std::vector<engine::JavaArgument> args) override;

    // No value: getExternalFilesPath gives a Java null, so there is no game directory.
    void setFilesDir(std::optional<std::filesystem::path> filesDir);
    void setPermission(Permission permission);
    void setCheckResult(bool granted);
    void setInstallThrows(bool throws);
    // Runs the Runnables of the deferred requests, on the calling thread.
    void completePending();
    std::size_t pendingCount() const;
    // Drops the deferred requests unanswered. Their Runnables hold the class handle, that is this
    // bridge, so a test that leaves one open must drop it.
    void dropPending();
    int requestCount() const;

    // The paths handed to installGame, in order.
    std::vector<std::string> installRequests() const;
    // Called inside installGame, to look at the device at that moment.
    std::function<void(const std::string&)> onInstall;

private:
    mutable std::mutex m_mutex;
    std::optional<std::filesystem::path> m_filesDir;
    Permission m_permission = Permission::Immediate;
    bool m_checkResult = true;
    bool m_installThrows = false;
    int m_requests = 0;
    std::vector<std::shared_ptr<engine::JavaRunnable>> m_pending;
    std::vector<std::string> m_installs;
};

// Resources: text resources from a table, and the raw resource "Runtime" scripted.
class ScriptedResources final : public engine::IResources {
public:
    enum class Runtime {
        Pending,    // the request finishes when the test says
        Loaded,     // the request is done at once with the raw asset
        NoRequest,  // loadAsync gives nullptr
        NoAsset,    // the request finishes with no asset
        TextAsset,  // the request finishes with an asset of the wrong kind
    };

    explicit ScriptedResources(std::filesystem::path streamingAssets)
        : m_streamingAssets(std::move(streamingAssets)) {}

    void setText(std::u16string name, std::u16string text) { m_texts[name] = std::move(text); }
    void setRuntime(Runtime runtime, std::vector<std::uint8_t> bytes = {1, 2, 3, 4});

    std::optional<std::u16string> loadText(std::u16string_view name) override;
    std::shared_ptr<engine::ResourceRequest> loadAsync(std::u16string_view name,
                                                       engine::AssetKind kind) override;
    void unload(const std::shared_ptr<engine::Asset>& asset) override;
    std::filesystem::path streamingAssetsPath() const override { return m_streamingAssets; }

    // The last request for "Runtime", to drive it; finishRuntime() ends it with the asset.
    std::shared_ptr<engine::ResourceRequest> runtimeRequest() const { return m_runtimeRequest; }
    void finishRuntime();
    int unloadCount() const { return m_unloads; }
    int runtimeLoads() const { return m_runtimeLoads; }

private:
    std::filesystem::path m_streamingAssets;
    std::map<std::u16string, std::u16string> m_texts;
    Runtime m_runtime = Runtime::Loaded;
    std::vector<std::uint8_t> m_runtimeBytes{1, 2, 3, 4};
    std::shared_ptr<engine::ResourceRequest> m_runtimeRequest;
    int m_unloads = 0;
    int m_runtimeLoads = 0;
};

// Bundle recompression: each request waits for the test unless the bundle is scripted to end at
// once; a successful finish writes the destination file, as the real service would.
class ScriptedRecompressor final : public engine::IBundleRecompressor {
public:
    struct Call {
        std::filesystem::path source;
        std::filesystem::path destination;
        engine::Compression compression;
        std::uint32_t expectedCrc;
        std::optional<std::int64_t> expectedSize;
        engine::ThreadPriority priority;
        std::optional<std::filesystem::path> base;  // the delta base the installer gave
    };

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

    // Scripts the bundle (by its source file name): finish at once with this code.
    void finishAtOnce(const std::string& bundle, int resultCode) { m_atOnce[bundle] = resultCode; }
    // Scripts the bundle to get no request at all.
    void noRequest(const std::string& bundle) { m_noRequest[bundle] = true; }

    void progress(const std::string& bundle, float value);
    void finish(const std::string& bundle, int resultCode);
    void finishAll(int resultCode);

    const std::vector<Call>& calls() const { return m_calls; }

private:
    void complete(const std::string& bundle, int resultCode);

    std::vector<Call> m_calls;
    std::map<std::string, int> m_atOnce;
    std::map<std::string, bool> m_noRequest;
    std::map<std::string, std::shared_ptr<engine::RecompressRequest>> m_requests;
    std::map<std::string, std::filesystem::path> m_destinations;
};

// Asynchronous file output: the file is really created; the write completes when the test says
// (or at once), and may end with an error.
class ScriptedFileWriter final : public engine::IAsyncFileWriter {
public:
    struct FileState {
        std::filesystem::path path;
        std::vector<std::uint8_t> bytes;
        bool writeStarted = false;
        bool completed = false;
        bool closed = false;
        int writes = 0;
    };

    std::unique_ptr<engine::AsyncOutputFile> create(const std::filesystem::path& path) override;
    // A background operation runs at once, unless operations are held: then it runs when the
    // test releases them (or when its owner waits for it).
    std::unique_ptr<engine::AsyncFileTask> run(std::function<void()> operation) override;
    void holdTasks(bool hold) { m_holdTasks = hold; }
    void releaseTasks();

    void setCompleteAtOnce(bool atOnce) { m_atOnce = atOnce; }
    void failCreate(std::errc error) { m_createError = error; }
    void failWrite(std::errc error) { m_writeError = error; }
    void completeWrites();

    const std::vector<std::shared_ptr<FileState>>& files() const { return m_files; }

private:
    class File;
    class Task;
    struct TaskState;
    bool m_atOnce = false;
    bool m_holdTasks = false;
    std::vector<std::shared_ptr<TaskState>> m_tasks;
    std::optional<std::errc> m_createError;
    std::optional<std::errc> m_writeError;
    std::vector<std::shared_ptr<FileState>> m_files;
};

}  // namespace installer::testing
