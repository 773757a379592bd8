// The start-up routine: permissions, the game directory taken for this installer and cleared of
// what earlier runs left, the state, the status, and the continuation of an installation that an
// earlier installer package left unfinished.
#include <exception>
#include <functional>
#include <stdexcept>

#include "engine/frame_manifest.h"
#include "engine/log.h"
#include "engine/routine.h"
#include "installer/background_file_work.h"
#include "installer/error_text.h"
#include "installer/file_names.h"
#include "installer/file_utils.h"
#include "installer/game_directory_lock.h"
#include "installer/installer.h"
#include "installer/installer_gui.h"
#include "installer/installer_state.h"
#include "installer/path_text.h"
#include "installer/status_texts.h"
#include "installer/temporary_directory.h"
#include "installer/whole_file.h"

namespace installer {

void Installer::LockGameDirectory() {
    const std::u16string directory = FileUtils::GamePath();
    // Without a game directory nothing is read or written, so there is nothing to hold.
    if (!directory.empty()) {
        GameDirectoryLock::Take(directory);
    }
}

engine::Routine Installer::ClearLeftovers() {
    if (FileUtils::GamePath().empty()) {
        co_return;
    }
    std::function<void()> clear =
        [guard = GameDirectoryLock::Guard(), install = toPath(FileUtils::GetPath(InstallPath)),
         streamingAssets = StreamingAssets(), bundles = InstallerState::ExtractBundles(),
         record = toPath(FileUtils::GetPath(names::kVersionJson))] {
            guard.check();
            discardStaleTemporaryDirectory(install, streamingAssets, bundles);
            removeLeftoverTemporaries(record);
            // A run with nothing to move never writes the manifest, which would clear its
            // leftovers.
            removeLeftoverTemporaries(record.parent_path() / engine::kManifestFileName);
        };
    // A leftover that cannot be removed only takes room; the run tries again and says why.
    try {
        co_await runInBackground(std::move(clear));
    } catch (const std::exception& error) {
        engine::logException(error);
    }
}

engine::Routine Installer::Load(IInstallerGUI& gui) {
    gui.State(InstallerGUIState::Information);
    co_await RequestPermissions();
    gui.SetButtonState(PermissionGranted());
    if (!PermissionGranted()) {
        gui.Message(std::u16string(status::kPermissionError));
        co_return;
    }
    try {
        LockGameDirectory();
        InstallerState::Load();
        // After the state: only the bundles still to extract may keep what a run left.
        co_await ClearLeftovers();
        // Without its description the package would offer an install of nothing and report it
        // as a success; the start-up fails instead, so Install is never offered.
        if (!InstallerState::HasPackageInfo()) {
            throw std::runtime_error(status::kNoPackageInfo);
        }
        gui.Title(InstallerState::PackageName());
        InstallInitialize(gui);
        if (InstallerState::Type() == PackageType::Installer && InstallerState::Installing() &&
            !InstallerState::ExtractBundles().empty()) {
            Install(gui);
        }
    } catch (...) {
        const auto error = std::current_exception();
        engine::logException(error);
        gui.Message(std::u16string(status::kErrorPrefix) + errorMessage(error));
    }
}

}  // namespace installer
