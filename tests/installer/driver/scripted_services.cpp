/*
 * Plays the platform's side for the driver's tests: four independent doubles log what the driver
 * asks and answer from settings the test makes beforehand. Work that is to end later is an object
 * held on both sides, the driver polling it while the test finishes it through the double. The
 * recompressor finds its open requests by bundle name; the file writer keeps a state block for
 * each file and each held operation, which outlives the handle it gave away. Settings must be in
 * place before the call they steer, because most are read when the driver calls. Only the bridge
 * takes a lock; the other three rely on being driven from one thread.
 */
#include "scripted_services.h"

#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace installer::testing {

// ---- ScriptedBridge

std::optional<std::string> ScriptedBridge::callStaticString(std::string_view method,
                                                            std::vector<engine::JavaArgument>) {
    if (method == "getExternalFilesPath") {
        std::lock_guard lock(m_mutex);
        if (!m_filesDir) {
            return std::nullopt;
        }
        return m_filesDir->string();
    }
    // An unknown name raises instead of giving null, so it cannot be mistaken for a device without
    // a files directory.
    throw engine::JavaError("no such method: " + std::string(method));
}

bool ScriptedBridge::callStaticBool(std::string_view method,
                                    std::vector<engine::JavaArgument> args) {
    if (method == "requestPermissions") {
        auto runnable = std::get<std::shared_ptr<engine::JavaRunnable>>(args.at(0));
        Permission permission;
        {
            // The lock covers only the count and the choice of answer. The Runnable runs after it
            // is released, because the mutex is not recursive and a Runnable that called back into
            // the bridge would deadlock.
            std::lock_guard lock(m_mutex);
            ++m_requests;
            permission = m_permission;
            if (permission == Permission::Deferred) {
                m_pending.push_back(runnable);
            }
        }
        switch (permission) {
            case Permission::Immediate:
                runnable->run();
                return true;
            case Permission::Deferred:
                return true;
            case Permission::Refused:
                return false;
            case Permission::Throws:
                throw engine::JavaError("java.lang.SecurityException: request refused");
        }
        return false;
    }
    if (method == "checkPermissions") {
        std::lock_guard lock(m_mutex);
        return m_checkResult;
    }
    if (method == "installGame") {
        const auto path = std::get<std::string>(args.at(0));
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the callback and before a scripted error, so installRequests() also
            // lists the attempts that end in an exception.
            m_installs.push_back(path);
        }
        if (onInstall) {
            onInstall(path);
        }
        // Locked again only after onInstall has returned: the callback may use the bridge's own
        // methods, and a setInstallThrows(true) made inside it already fails this same call.
        std::lock_guard lock(m_mutex);
        if (m_installThrows) {
            throw engine::JavaError("android.content.ActivityNotFoundException: no installer");
        }
        return true;
    }
    throw engine::JavaError("no such method: " + std::string(method));
}

void ScriptedBridge::setFilesDir(std::optional<std::filesystem::path> filesDir) {
    std::lock_guard lock(m_mutex);
    m_filesDir = std::move(filesDir);
}

void ScriptedBridge::setPermission(Permission permission) {
    std::lock_guard lock(m_mutex);
    m_permission = permission;
}

void ScriptedBridge::setCheckResult(bool granted) {
    std::lock_guard lock(m_mutex);
    m_checkResult = granted;
}

void ScriptedBridge::setInstallThrows(bool throws) {
    std::lock_guard lock(m_mutex);
    m_installThrows = throws;
}

void ScriptedBridge::completePending() {
    std::vector<std::shared_ptr<engine::JavaRunnable>> pending;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the list before anything runs, so a request deferred by one of these
        // Runnables lands in the new list and waits for the next completePending().
        pending.swap(m_pending);
    }
    for (const auto& runnable : pending) {
        runnable->run();
    }
}

void ScriptedBridge::dropPending() {
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}

std::size_t ScriptedBridge::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

// Counts each request whatever its answer, refused and throwing ones included, while
// pendingCount() sees only the deferred ones still open.
int ScriptedBridge::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ScriptedBridge::installRequests() const {
    std::lock_guard lock(m_mutex);
    return m_installs;
}

// ---- ScriptedResources

void ScriptedResources::setRuntime(Runtime runtime, std::vector<std::uint8_t> bytes) {
    m_runtime = runtime;
    m_runtimeBytes = std::move(bytes);
}

std::optional<std::u16string> ScriptedResources::loadText(std::u16string_view name) {
    const auto found = m_texts.find(std::u16string(name));
    if (found == m_texts.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::shared_ptr<engine::ResourceRequest> ScriptedResources::loadAsync(std::u16string_view name,
                                                                      engine::AssetKind kind) {
    // Any other name or kind gets a request that is already done and has no asset; it does not
    // count in runtimeLoads().
    if (name != u"Runtime" || kind != engine::AssetKind::RawData) {
        auto request = std::make_shared<engine::ResourceRequest>();
        request->finish(nullptr);
        return request;
    }
    ++m_runtimeLoads;
    // The load is counted although it gives no request, and m_runtimeRequest keeps its earlier
    // value, so runtimeRequest() may still return the request of a previous load.
    if (m_runtime == Runtime::NoRequest) {
        return nullptr;
    }
    m_runtimeRequest = std::make_shared<engine::ResourceRequest>();
    switch (m_runtime) {
        case Runtime::Loaded:
            finishRuntime();
            break;
        case Runtime::NoAsset:
            m_runtimeRequest->finish(nullptr);
            break;
        case Runtime::TextAsset:
            m_runtimeRequest->finish(
                std::make_shared<engine::Asset>(engine::AssetKind::Text, m_runtimeBytes));
            break;
        // Pending ends up here: the request stays open until the test calls finishRuntime().
        default:
            break;
    }
    return m_runtimeRequest;
}

// Needs a request from an earlier loadAsync. The bytes are read now, not when the load began, so a
// setRuntime made in between changes what a waiting request ends with.
void ScriptedResources::finishRuntime() {
    m_runtimeRequest->finish(
        std::make_shared<engine::Asset>(engine::AssetKind::RawData, m_runtimeBytes));
}

void ScriptedResources::unload(const std::shared_ptr<engine::Asset>& asset) {
    // An unload of a null asset is counted too.
    ++m_unloads;
    if (asset) {
        asset->release();
    }
}

// ---- ScriptedRecompressor

std::shared_ptr<engine::RecompressRequest> ScriptedRecompressor::recompress(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    engine::Compression compression, std::uint32_t expectedCrc,
    std::optional<std::int64_t> expectedSize, engine::ThreadPriority priority) {
    // Logged before the script is looked up, so calls() also holds the bundles that get no
    // request.
    m_calls.push_back(
        {source, destination, compression, expectedCrc, expectedSize, priority, std::nullopt});
    // The key is the file name without its directory: a source ending in "/extra" is scripted and
    // finished as "extra". A second request for the same name replaces the first, which the test
    // can then no longer finish.
    const auto bundle = source.filename().string();
    if (m_noRequest.count(bundle) != 0) {
        return nullptr;
    }
    auto request = std::make_shared<engine::RecompressRequest>();
    // Both maps must be filled before complete() runs, since it looks the bundle up in them with
    // at().
    m_requests[bundle] = request;
    m_destinations[bundle] = destination;
    const auto atOnce = m_atOnce.find(bundle);
    if (atOnce != m_atOnce.end()) {
        // The destination is written and the request done before the caller receives it.
        complete(bundle, atOnce->second);
    }
    return request;
}

std::shared_ptr<engine::RecompressRequest> ScriptedRecompressor::recompressOver(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const engine::DeltaBase& base, std::optional<std::int64_t> expectedSize,
    engine::ThreadPriority priority) {
    auto request = recompress(source, destination, engine::Compression::Uncompressed, 0,
                              expectedSize, priority);
    // recompress() adds exactly one call even when it returns null, so the last entry is the one
    // just made and can take the base.
    m_calls.back().base = base.file;
    return request;
}

// A bundle that was never requested makes at() throw std::out_of_range, here as in finish().
void ScriptedRecompressor::progress(const std::string& bundle, float value) {
    m_requests.at(bundle)->reportProgress(value);
}

void ScriptedRecompressor::finish(const std::string& bundle, int resultCode) {
    complete(bundle, resultCode);
}

void ScriptedRecompressor::finishAll(int resultCode) {
    for (const auto& [bundle, request] : m_requests) {
        // Requests already done keep their first result. complete() only looks entries up, so the
        // map can be walked while it is called.
        if (!request->isDone()) {
            complete(bundle, resultCode);
        }
    }
}

void ScriptedRecompressor::complete(const std::string& bundle, int resultCode) {
    if (resultCode == engine::recompress_result::kSuccess) {
        // The file comes before finish(), so whoever sees the request done also finds the
        // destination. The temporary stream closes at the end of the statement, which flushes the
        // text: "bundle extra" for the bundle "extra". With any other code no file is written.
        std::ofstream(m_destinations.at(bundle), std::ios::binary) << "bundle " << bundle;
    }
    m_requests.at(bundle)->finish(resultCode);
}

// ---- ScriptedFileWriter

class ScriptedFileWriter::File final : public engine::AsyncOutputFile {
public:
    // The completion mode and the error are copied when the file is created, so later calls of
    // setCompleteAtOnce or failWrite reach only files created afterwards.
    File(std::shared_ptr<FileState> state, bool atOnce, std::optional<std::errc> writeError)
        : m_state(std::move(state)), m_atOnce(atOnce), m_writeError(writeError) {}
    ~File() override { m_state->closed = true; }

    void beginWrite(std::vector<std::uint8_t> bytes) override {
        // A file takes a single write, and none once it is closed.
        if (m_state->closed || m_state->writeStarted) {
            throw std::logic_error("write not allowed");
        }
        m_state->bytes = std::move(bytes);
        m_state->writeStarted = true;
        ++m_state->writes;
        m_state->completed = m_atOnce;
    }
    bool isCompleted() const override { return m_state->completed; }
    // The bytes reach the disk only here. Until then, and after a scripted write error, the file
    // stays empty as create() left it.
    void endWrite() override {
        if (m_writeError) {
            throw std::system_error(std::make_error_code(*m_writeError));
        }
        std::ofstream out(m_state->path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(m_state->bytes.data()),
                  static_cast<std::streamsize>(m_state->bytes.size()));
    }
    void close() override { m_state->closed = true; }

private:
    std::shared_ptr<FileState> m_state;
    bool m_atOnce;
    std::optional<std::errc> m_writeError;
};

std::unique_ptr<engine::AsyncOutputFile> ScriptedFileWriter::create(
    const std::filesystem::path& path) {
    // A scripted failure comes before the disk is touched, so it leaves no file behind and adds
    // nothing to files().
    if (m_createError) {
        throw std::system_error(std::make_error_code(*m_createError));
    }
    // Created as the real writer would, so that a missing directory fails here too.
    if (!std::ofstream(path, std::ios::binary | std::ios::trunc)) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                path.string());
    }
    auto state = std::make_shared<FileState>();
    state->path = path;
    m_files.push_back(state);
    return std::make_unique<File>(state, m_atOnce, m_writeError);
}

// Shared by the Task handle and, while tasks are held, the writer's list. Whichever asks first
// runs the operation, and the other finds it done.
struct ScriptedFileWriter::TaskState {
    std::function<void()> operation;
    bool done = false;
    std::exception_ptr error;

    void runOnce() {
        if (done) {
            return;
        }
        // Set before the run, so a call that comes back here from inside the operation returns at
        // once instead of running it twice.
        done = true;
        // A run operation lets go of what it holds, as a finished worker thread does: a task the
        // writer still lists must not keep the writer alive through the operation's captures.
        const std::function<void()> run = std::exchange(operation, nullptr);
        try {
            run();
        } catch (...) {
            error = std::current_exception();
        }
    }
};

class ScriptedFileWriter::Task final : public engine::AsyncFileTask {
public:
    explicit Task(std::shared_ptr<TaskState> state) : m_state(std::move(state)) {}
    // Dropping the handle of a held task still runs its operation. runOnce() catches what it
    // throws, so nothing escapes the destructor, and an error nobody fetched with finish() is
    // lost.
    ~Task() override { m_state->runOnce(); }
    bool isCompleted() const override { return m_state->done; }
    void finish() override {
        m_state->runOnce();
        // Taking the error out means it is thrown once; a second finish() returns normally.
        if (std::exception_ptr error = std::exchange(m_state->error, nullptr)) {
            std::rethrow_exception(error);
        }
    }

private:
    std::shared_ptr<TaskState> m_state;
};

std::unique_ptr<engine::AsyncFileTask> ScriptedFileWriter::run(std::function<void()> operation) {
    auto state = std::make_shared<TaskState>();
    state->operation = std::move(operation);
    if (m_holdTasks) {
        m_tasks.push_back(state);
    } else {
        // Runs on the calling thread before the handle exists. A failure is stored and surfaces in
        // finish(), not in run().
        state->runOnce();
    }
    return std::make_unique<Task>(std::move(state));
}

void ScriptedFileWriter::releaseTasks() {
    // The list is emptied first, so operations started by these tasks while holding is still on
    // wait for the next release.
    for (const auto& task : std::exchange(m_tasks, {})) {
        task->runOnce();
    }
}

void ScriptedFileWriter::completeWrites() {
    for (const auto& file : m_files) {
        // A file whose write has not begun is passed over; its later write needs another
        // completeWrites() unless the file completes at once.
        if (file->writeStarted) {
            file->completed = true;
        }
    }
}

}  // namespace installer::testing
