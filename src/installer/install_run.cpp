// The install run: all extraction operations side by side with their combined progress shown
// every frame, then the error report, or the results moved into place, the record saved and the
// runtime handed to the system installer.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/composite_format.h"
#include "engine/decimal.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "installer/async_operation.h"
#include "installer/background_file_work.h"
#include "installer/bundle_name.h"
#include "installer/content_manifest.h"
#include "installer/file_utils.h"
#include "installer/free_space.h"
#include "installer/game_directory_lock.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"
#include "installer/installer_state.h"
#include "installer/move_into_place.h"
#include "installer/path_text.h"
#include "installer/resumable_extraction.h"
#include "installer/status_texts.h"
#include "installer/temporary_directory.h"

namespace installer {

namespace {

std::u16string doneText(std::int32_t completed, std::int32_t total) {
    return engine::formatInvariant(status::kDoneFormat, completed, total);
}

}  // namespace

void Installer::Install(IInstallerGUI& gui) {
    if (gui.State() != InstallerGUIState::ReadyToInstall) {
        return;
    }
    gui.State(InstallerGUIState::Installing);
    gui.Start(Try(InstallCoroutine(gui),
                  [&gui](const std::u16string& message, const std::exception_ptr& error) {
                      OnInstallError(gui, message, error);
                  }));
}

void Installer::OnInstallError(IInstallerGUI& gui, const std::u16string& message,
                               const std::exception_ptr& error) {
    if (error) {
        engine::logException(error);
    }
    gui.Message(std::u16string(status::kErrorPrefix) + message);
    gui.State(InstallerGUIState::Information);
    InstallerState::Installing(false);
    InstallerState::TrySave();
}

bool Installer::GetProgress(const OperationTotals& totals, float& progress, std::int32_t& completed,
                            std::int64_t& current, std::int64_t& total) {
    total = totals.total;
    current = totals.current;
    completed = totals.completed;
    // A full installer shows the whole game in bytes, counting what was installed before, so its
    // operations count in bytes too; an update package shows its own operations in work units.
    if (InstallerState::Type() == PackageType::Installer) {
        total = InstallerState::TotalSize();
        current = totals.currentSize + InstallerState::InstalledSize();
    }
    // Sizes from the description need not add up; the figures never leave 0 to the total.
    current = std::clamp<std::int64_t>(current, 0, std::max<std::int64_t>(total, 0));
    progress = total <= 0 ? 0.0f : engine::Decimal::quotient(current, total).toFloat();
    return totals.running > 0;
}

float Installer::s_keptProgress = 0.0f;

float Installer::KeptProgress() {
    return s_keptProgress;
}

float Installer::GetKeptProgress(const OperationTotals& totals) {
    // On GetProgress's scale: bytes of the whole game for a full installer, else work units.
    const bool bytes = InstallerState::Type() == PackageType::Installer;
    std::int64_t kept = bytes ? totals.keptSize : totals.keptUnits;
    const std::int64_t total = bytes ? InstallerState::TotalSize() : totals.total;
    kept = std::clamp<std::int64_t>(kept, 0, std::max<std::int64_t>(total, 0));
    return total <= 0 ? 0.0f
                      : static_cast<float>(static_cast<double>(kept) / static_cast<double>(total));
}

bool Installer::GetError(const Operations& operations, std::optional<std::u16string>& message) {
    std::u16string builder;
    bool failed = false;
    for (const auto& operation : operations) {
        if (operation->State() != AsyncState::Error) {
            continue;
        }
        if (!failed) {
            failed = true;
            builder.reserve(4096);
            builder += u"Errors:\n";
        }
        builder += u"* ";
        builder += operation->Name();
        builder += u" failed: ";
        builder += operation->Error().value_or(u"");
        builder += u"\n";
    }
    message = failed ? std::optional<std::u16string>(std::move(builder)) : std::nullopt;
    return failed;
}

std::u16string Installer::ShortageText(const SpaceShortage& shortage) {
    const auto bytes = [](std::uint64_t size) {
        return GetSizeString(static_cast<std::int64_t>(
            std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max())));
    };
    return std::u16string(status::kErrorPrefix) + std::u16string(status::kNotEnoughSpace) +
           bytes(shortage.needed) + std::u16string(status::kSpaceFree) + bytes(shortage.available) +
           std::u16string(status::kFreeSpaceAndRetry);
}

namespace {

std::uint64_t sizeOnDisk(std::int64_t size) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
}

}  // namespace

engine::Routine Installer::CheckSpace(const std::vector<std::u16string>& bundles,
                                      const TemporaryDirectory& temporary,
                                      std::optional<SpaceShortage>& shortage) {
    // What the extractions write, as this package gives it, and the record's new temporary file.
    std::vector<std::uint64_t> bundleSizes;
    for (const auto& bundle : bundles) {
        const InstallerState::Bundle* entry = InstallerState::FindBundle(bundle);
        bundleSizes.push_back(sizeOnDisk(entry ? entry->AvailableSize : 0));
    }
    std::vector<std::uint64_t> extracted = bundleSizes;
    if (InstallerState::ExtractGame()) {
        extracted.push_back(sizeOnDisk(InstallerState::RuntimeSize()));
    }
    extracted.push_back(InstallerState::RecordSizeAfterInstall());
    // A stale temporary directory goes first: it is no part of what the device has in use.
    std::function<void()> check =
        [&shortage, install = temporary.path(), streamingAssets = temporary.streamingAssets(),
         guard = GameDirectoryLock::Guard(), game = toPath(FileUtils::GamePath()),
         assets = toPath(FileUtils::AssetsPath()), extracted = std::move(extracted),
         bundleSizes = std::move(bundleSizes), bundles] {
            guard.check();
            discardStaleTemporaryDirectory(install, streamingAssets, bundles);
            shortage = findShortage(fileSystemSpace(game), fileSystemSpace(assets), extracted,
                                    bundleSizes, keptSpace(install, bundles));
        };
    co_await runInBackground(std::move(check));
}

engine::Routine Installer::RemoveInBackground(TemporaryDirectory& temporary) {
    std::function<void()> remove = [&temporary] { temporary.remove(); };
    co_await runInBackground(std::move(remove));
}

// The extracted files reach their places in this order, each step on disk before the next:
// 1. every file was written and synced in Install by its extraction operation;
// 2. on the file worker, in one task: what each file holds is taken frame by frame (from its
//    bundle's content table, else by hashing it);
// 3. Game.apk, then each bundle in list order, is renamed over its target, which replaces it
//    atomically (across file systems: copied beside the target, synced, renamed), each after a
//    check that the game directory is still the locked one; bundles bound for an empty Assets (a
//    fresh install) arrive at once instead, in one rename of the directory they were extracted
//    into over it;
// 4. Assets and the game directory are synced once each, side by side, so that the new names are
//    on disk;
// 5. the manifest gets the frames of the files moved, and of every installed file it lacks
//    (written beside it and synced while 4 runs, renamed once 4 has ended, directory synced), so
//    that it is durable before the record that names their versions;
// 6. back on the main thread, the version of each file moved is recorded in memory;
// 7. the caller saves the record (written beside Version.json, synced, renamed, directory synced).
// A crash or a failure before 3 leaves the old file; between 3 and 7 a file newer than the record,
// which the next run extracts again (between 3 and 5 the manifest lags behind the files too, and
// verify reports them until then; a manifest that cannot be written is removed instead, and when
// it can be neither written nor removed, nothing moved is recorded). After a failed rename the
// directories are synced all the same and the renames made before it put in the manifest and
// recorded; when a sync fails, none is recorded, so that the error step never saves a version
// that a power loss could take back.
engine::Routine Installer::MoveIntoPlace(const std::vector<std::u16string>& bundles) {
    // Read once: recording the game version ends it.
    const bool moveGame = InstallerState::ExtractGame();
    std::vector<FileMove> moves;
    // Per move, the packaged bundle it was extracted from (none for the runtime).
    std::vector<std::filesystem::path> sources;
    if (moveGame) {
        sources.emplace_back();
        moves.push_back({toPath(FileUtils::GetPath(InstallPath, RuntimeAPK)),
                         toPath(FileUtils::GetPath(RuntimeAPK))});
    }
    for (const auto& bundle : bundles) {
        // Extraction already refuses such a name; a move must never act on one either.
        if (!isPlainFileName(bundle)) {
            throw std::invalid_argument(brisk::text::toUtf8(kNotPlainBundleName));
        }
        if (isLegacyRecordName(bundle)) {
            throw std::invalid_argument(brisk::text::toUtf8(kLegacyRecordBundleName));
        }
        moves.push_back({toPath(FileUtils::GetPath(InstallPath, AssetsPath, bundle)),
                         toPath(FileUtils::GetBundlePath(bundle))});
        sources.push_back(StreamingAssets() / toPath(bundle));
    }
    if (moves.empty()) {
        co_return;
    }
    std::vector<std::filesystem::path> directories;
    if (!bundles.empty()) {
        directories.push_back(toPath(FileUtils::AssetsPath()));
    }
    directories.push_back(toPath(FileUtils::GamePath()));
    MovesDone done;
    bool inManifest = false;
    // Named, not a temporary of the co_await expression, which this compiler may destroy twice.
    std::function<void()> move = [&moves, &sources, &bundles, &directories, &done, &inManifest,
                                  guard = GameDirectoryLock::Guard(),
                                  game = toPath(FileUtils::GamePath()), moveGame] {
        guard.check();
        std::vector<MovedContent> contents;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            contents.push_back(moveGame && i == 0 ? runtimeContent(moves[i].source)
                                                  : bundleContent(bundles[i - (moveGame ? 1 : 0)],
                                                                  sources[i], moves[i].source));
        }
        // The manifest of what moved is written and synced beside the directories' syncs; it is
        // renamed into place only once they have ended.
        std::optional<ManifestUpdate> manifest;
        const auto stageManifest = [&](std::size_t moved) {
            guard.check();
            contents.resize(moved);
            manifest.emplace(game, std::move(contents));
        };
        std::exception_ptr failure;
        try {
            moveAllIntoPlace(moves, directories, guard, done, stageManifest);
        } catch (...) {
            failure = std::current_exception();
        }
        if (done.durable && manifest) {
            guard.check();
            manifest->commit();
            inManifest = true;
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    std::exception_ptr failure;
    try {
        co_await runInBackground(std::move(move));
    } catch (...) {
        failure = std::current_exception();
    }
    if (done.durable && inManifest) {
        std::size_t recorded = 0;
        if (moveGame && recorded < done.moved) {
            InstallerState::UpdateGameVersion();
            ++recorded;
        }
        for (auto bundle = bundles.begin(); recorded < done.moved; ++bundle, ++recorded) {
            InstallerState::UpdateBundleVersion(*bundle);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

engine::Routine Installer::InstallCoroutine(IInstallerGUI& gui) {
    co_await RequestPermissions();
    if (!PermissionGranted()) {
        gui.Message(std::u16string(status::kPermissionError));
        gui.SetButtonState(false);
        co_return;
    }
    Operations operations;
    const std::vector<std::u16string> bundles = InstallerState::ExtractBundles();
    // Without a game directory every path would be relative to the working directory, and the
    // run would delete and write there.
    if (FileUtils::GamePath().empty() || FileUtils::AssetsPath().empty()) {
        throw std::runtime_error(status::kNoGameDirectory);
    }
    const std::filesystem::path streamingAssets = StreamingAssets();
    TemporaryDirectory temporary(toPath(FileUtils::GetPath(InstallPath)),
                                 GameDirectoryLock::Guard(), streamingAssets, bundles);
    std::optional<SpaceShortage> shortage;
    co_await CheckSpace(bundles, temporary, shortage);
    if (shortage) {
        // Nothing is written; the user can free space and press Install again.
        gui.Message(ShortageText(*shortage));
        gui.State(InstallerGUIState::ReadyToInstall);
        co_return;
    }
    std::function<void()> prepare = [&temporary, &bundles, &streamingAssets,
                                     assets = bundles.empty() ? std::filesystem::path()
                                                              : toPath(AssetsPath)] {
        temporary.create();
        if (!assets.empty()) {
            std::filesystem::create_directory(temporary.path() / assets);
        }
        // Before any byte is extracted, so that a run killed from here on can be resumed.
        if (!streamingAssets.empty()) {
            recordResumable(temporary.path(), bundles, streamingAssets);
        }
    };
    co_await runInBackground(std::move(prepare));
    InstallerState::Installing(true);
    s_keptProgress = 0.0f;
    gui.Progress(0.0f);
    const auto totals = std::make_shared<OperationTotals>();
    if (InstallerState::ExtractGame()) {
        operations.push_back(ExtractGame(gui, totals));
    }
    for (const auto& bundle : bundles) {
        operations.push_back(ExtractBundle(gui, bundle, totals));
    }
    // A bundle this package carries below its required version still needs the package that
    // brings that version; the game is not complete until it has run.
    const std::vector<std::u16string> packages = InstallerState::RequiredPackagesAfterInstall();
    const auto total = static_cast<std::int32_t>(operations.size() + (packages.empty() ? 0 : 1));

    float progress = 0.0f;
    std::int32_t completed = 0;
    std::int64_t current = 0;
    std::int64_t byteTotal = 0;
    // The figures are computed again only in a frame after an operation's changed.
    std::optional<std::uint64_t> shown;
    for (;;) {
        if (shown != AsyncOperation::Changes()) {
            shown = AsyncOperation::Changes();
            if (!GetProgress(*totals, progress, completed, current, byteTotal)) {
                break;
            }
            s_keptProgress = GetKeptProgress(*totals);
            gui.Progress(progress);
            std::u16string text = doneText(completed, total);
            if (byteTotal > 0) {
                text += u"\n" + GetSizeString(current) + u"/" + GetSizeString(byteTotal);
            }
            gui.InstallText(std::move(text));
        }
        co_await engine::nextFrame();
    }

    std::optional<std::u16string> errors;
    if (GetError(operations, errors)) {
        gui.Message(std::move(*errors));
        gui.State(InstallerGUIState::Information);
        InstallerState::Installing(false);
        co_await InstallerState::TrySaveInBackground();
        co_await RemoveInBackground(temporary);
        co_return;
    }
    co_await MoveIntoPlace(bundles);

    if (packages.empty()) {
        gui.Progress(1.0f);
        // A game whose record cannot be written is not reported as installed nor handed over:
        // the error escapes to the run's error callback, and the next start extracts again.
        co_await InstallerState::SaveInBackground();
        FileUtils::InstallAPK(RuntimeAPK);
        gui.InstallText(doneText(total, total));
        gui.State(InstallerGUIState::ReadyToInstall);
        gui.Message(std::u16string(status::kCompleted));
        InstallerState::Installing(false);
        co_await InstallerState::TrySaveInBackground();
        co_await RemoveInBackground(temporary);
        co_return;
    }
    std::u16string message(status::kPackageInstalled);
    InstallPackages(message, packages);
    gui.Message(std::move(message));
    gui.State(InstallerGUIState::Information);
    // Recorded as installing, so that the next installer package continues by itself.
    co_await InstallerState::SaveInBackground();
    co_await RemoveInBackground(temporary);
}

}  // namespace installer
