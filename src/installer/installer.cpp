// The permission request and the status message with the screen state that goes with it.
#include "installer/installer.h"

#include <memory>

#include "brisk/text/version.h"
#include "engine/resources.h"
#include "engine/routine.h"
#include "engine/services.h"
#include "installer/file_utils.h"
#include "installer/game_directory_lock.h"
#include "installer/installer_gui.h"
#include "installer/installer_state.h"
#include "installer/status_texts.h"

namespace installer {

std::atomic<bool> Installer::s_permissionGranted{false};

// The flag publishes only itself. The callback sets it before the request's completion flag, whose
// release and acquire (below) make the two seen together, so its own ordering is more than enough.
bool Installer::PermissionGranted() {
    return s_permissionGranted.load(std::memory_order_acquire);
}

std::filesystem::path Installer::StreamingAssets() {
    const auto& resources = engine::services().resources;
    return resources ? resources->streamingAssetsPath() : std::filesystem::path();
}

void Installer::Reset() {
    s_permissionGranted.store(false, std::memory_order_release);
    s_keptProgress = 0.0f;
    GameDirectoryLock::Release();
}

engine::Routine Installer::RequestPermissions() {
    s_permissionGranted.store(false, std::memory_order_release);
    // Shared with the completion callback, which may run on the bridge's thread after this
    // routine is gone.
    auto requestCompleted = std::make_shared<std::atomic<bool>>(false);
    const bool started = FileUtils::RequestPermissions([requestCompleted](bool /*granted*/) {
        // Every completed request counts as granted, whatever the check said. The flag is set
        // before the completion is published, so the main thread never sees a completed request
        // that is not yet granted.
        s_permissionGranted.store(true, std::memory_order_release);
        requestCompleted->store(true, std::memory_order_release);
    });
    if (!started) {
        co_return;
    }
    while (!requestCompleted->load(std::memory_order_acquire)) {
        co_await engine::nextFrame();
    }
}

void Installer::InstallInitialize(IInstallerGUI& gui) {
    const auto packages = InstallerState::RequiredPackages();
    const auto bundles = InstallerState::ExtractBundles();
    const bool extractGame = InstallerState::ExtractGame();
    std::u16string builder;
    switch (InstallerState::Type()) {
        case PackageType::Installer:
            if (extractGame || packages.empty() || !bundles.empty()) {
                gui.State(InstallerGUIState::ReadyToInstall);
                InstallReady(builder);
            } else {
                builder += status::kAlreadyInstalled;
                InstallPackages(builder, packages);
            }
            break;
        case PackageType::Update:
            if (packages.empty()) {
                gui.State(InstallerGUIState::ReadyToInstall);
                InstallReady(builder);
            } else if (brisk::text::Version::compare(InstallerState::Version(), u"") <= 0) {
                builder += status::kGameNotInstalled;
                InstallPackages(builder, packages);
            } else {
                builder += status::kWrongGameVersion;
                InstallPackages(builder, packages);
            }
            break;
        default:
            break;
    }
    gui.Message(std::move(builder));
}

void Installer::InstallReady(std::u16string& builder) {
    builder += status::kReadyToInstall;
    builder += u"\n\n";
    if (InstallerState::RequiredSpace() > 0) {
        const std::int64_t space =
            InstallerState::Type() == PackageType::Installer
                ? InstallerState::TotalSize() - InstallerState::InstalledSize()
                : InstallerState::RequiredSpace();
        builder += status::kSpaceRequired;
        builder += GetSizeString(space);
        builder += u"\n\n";
    }
    builder += status::kPressInstall;
    builder += u"\n\n";
    builder += status::kRemoveAfterInstall;
}

void Installer::InstallPackages(std::u16string& builder,
                                const std::vector<std::u16string>& packages) {
    builder +=
        InstallerState::Installing() ? status::kContinueWithPackages : status::kDownloadPackages;
    builder += u"\n";
    for (const auto& package : packages) {
        builder += u" * ";
        builder += package;
        builder += u"\n";
    }
}

}  // namespace installer
