// The installation driver: the permission request, the status texts, the extraction operations,
// the install run with its aggregated progress, and the start-up routine. All of it is static and
// runs on the main thread; only the permission flag is written from the bridge's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/coroutine_executor.h"
#include "engine/routine.h"
#include "installer/file_names.h"
#include "installer/free_space.h"

namespace installer {

class IInstallerGUI;
class IAsyncProgress;
class TemporaryDirectory;

class Installer {
public:
    // The state of one extraction operation.
    enum class AsyncState : std::int32_t { None = 0, Running = 1, Error = 2, Done = 3 };
    class AsyncOperation;    // async_operation.h
    struct OperationTotals;  // async_operation.h

    // Receives the text of an error that escaped a routine, and the error itself.
    using ErrorCallback =
        std::function<void(const std::u16string& message, const std::exception_ptr& error)>;
    using Operations = std::vector<std::shared_ptr<AsyncOperation>>;

    static constexpr std::u16string_view RuntimeAPK = names::kRuntimeApk;

    // True when the last permission request was completed by the bridge; false before the first
    // one and while a request is open.
    static bool PermissionGranted();

    // Asks the bridge for the permissions and ends once it has answered, or at once when it
    // could not start the request.
    static engine::Routine RequestPermissions();

    // The start-up routine: permissions, the state, the status, and the continuation of an
    // installation that an earlier package left unfinished.
    static engine::Routine Load(IInstallerGUI& gui);

    // Starts the install run when the screen is ready to install; returns at once.
    static void Install(IInstallerGUI& gui);

    // The part of the install run's progress that an interrupted earlier run had done and this
    // one kept, on the same scale as the progress bar: done from the start, not at this run's
    // speed. Set back to 0 when a run starts.
    static float KeptProgress();

private:
    friend struct InstallerTestAccess;
    friend void resetProcessState();

    // Forgets the permission answer and releases the game directory, as at process start.
    static void Reset();

    static constexpr std::u16string_view InstallPath = names::kInstall;
    static constexpr std::u16string_view AssetsPath = names::kAssets;

    // Status texts and sizes.
    static void InstallInitialize(IInstallerGUI& gui);
    static void InstallReady(std::u16string& builder);
    static void InstallPackages(std::u16string& builder,
                                const std::vector<std::u16string>& packages);
    static std::u16string GetSizeString(std::int64_t size);

    // Runs `routine` and hands an error escaping it, after its clean-up, to `error`.
    static engine::Routine Try(engine::Routine routine, ErrorCallback error);

    // Extraction operations: each makes a running operation, counted in `totals` when given, and
    // starts its routine on `exec`.
    static std::shared_ptr<AsyncOperation> ExtractGame(
        engine::ICoroutineExecutor& exec, std::shared_ptr<OperationTotals> totals = nullptr);
    static std::shared_ptr<AsyncOperation> ExtractBundle(
        engine::ICoroutineExecutor& exec, const std::u16string& bundle,
        std::shared_ptr<OperationTotals> totals = nullptr);
    static engine::Routine ExtractGame(std::shared_ptr<IAsyncProgress> progress);
    static engine::Routine ExtractBundle(std::shared_ptr<IAsyncProgress> progress,
                                         std::u16string bundle);

    // The install run and its aggregation over the operations.
    static engine::Routine InstallCoroutine(IInstallerGUI& gui);
    static void OnInstallError(IInstallerGUI& gui, const std::u16string& message,
                               const std::exception_ptr& error);
    // The run's progress from its operations' totals; true while one of them runs.
    static bool GetProgress(const OperationTotals& totals, float& progress, std::int32_t& completed,
                            std::int64_t& current, std::int64_t& total);
    static bool GetError(const Operations& operations, std::optional<std::u16string>& message);
    // The kept part of the progress that GetProgress gives, on its scale.
    static float GetKeptProgress(const OperationTotals& totals);
    // Renames the results into place and syncs the directories that changed, in one task on the
    // file worker; records the versions of the moves that reached the disk.
    static engine::Routine MoveIntoPlace(const std::vector<std::u16string>& bundles);
    // The error text of a file system without room for the run.
    static std::u16string ShortageText(const SpaceShortage& shortage);
    // On the file worker: discards a stale temporary directory, then looks for a file system the
    // run's files do not fit on.
    static engine::Routine CheckSpace(const std::vector<std::u16string>& bundles,
                                      const TemporaryDirectory& temporary,
                                      std::optional<SpaceShortage>& shortage);
    // Removes the run's temporary directory on the file worker, its last step.
    static engine::Routine RemoveInBackground(TemporaryDirectory& temporary);

    // Takes the game directory for this process (GameDirectoryLock), held from the first Load to
    // the end of the process. Throws when another installation holds it.
    static void LockGameDirectory();
    // What earlier runs left in the game directory, cleared under the lock on the file worker,
    // but the extractions that this package's bundles can resume.
    static engine::Routine ClearLeftovers();
    // Where this package's bundles lie; empty without a resources service.
    static std::filesystem::path StreamingAssets();

    static std::atomic<bool> s_permissionGranted;
    static float s_keptProgress;
};

}  // namespace installer
