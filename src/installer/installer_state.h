// InstallerState: the installer's single, process-wide picture of what is installed and what this
// package can do about it. Load merges the installed-game record (Version.json, or the legacy
// version.dat) with the package description (resource "Package") into one entry per bundle and
// works out what to extract, what is missing and the sizes; the driver records what it installs
// and saves the record. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/routine.h"
#include "installer/game_info.h"
#include "installer/installer_info.h"
#include "installer/package_info.h"

namespace installer {

class InstallerState {
public:
    // One bundle known from the record or from any package. Absent texts count as version "0".
    struct Bundle {
        // The package that carries the newest version among all installer packages of the game;
        // shares ownership of the description it comes from.
        std::shared_ptr<const PackageInfo> Package;
        // That newest version.
        std::optional<std::u16string> CurrentVersion;
        // Absent when the bundle is not installed.
        std::optional<std::u16string> InstalledVersion;
        // The minimum version the description of the newest version gives.
        std::optional<std::u16string> RequiredVersion;
        // The highest version this package carries; absent when it does not carry the bundle.
        std::optional<std::u16string> AvailableVersion;
        // From the same description as CurrentVersion; 0 when no package lists the bundle.
        std::int64_t Size = 0;
        // The size this package gives for AvailableVersion: what its extraction must write.
        std::int64_t AvailableSize = 0;
    };

    InstallerState() = delete;

    // Resets the state and rebuilds it from the record and the description. A missing or
    // malformed document is logged and counts as absent; a record that is there but cannot be
    // read (permission, I/O) reaches the caller, as does an error while merging, with the state
    // partly rebuilt. Without a game directory no record is read.
    static void Load();
    // Writes Version.json from the state (replacing it whole), then deletes version.dat. An error
    // in writing reaches the caller as one saying the installation record could not be saved, and
    // version.dat then stays; an error deleting it is only logged. Without a game directory, or
    // once its path no longer names the directory this process locked, it writes and deletes
    // nothing, and fails. Leftover temporary files of earlier saves are removed.
    static void Save();
    // Save, with its error logged and reported as false.
    static bool TrySave();
    // Save with the file work (write, sync, rename, directory sync) on a background thread: the
    // record is taken from the state at once, and the routine ends when it is on disk, raising
    // Save's errors, so that no frame waits on the disk.
    static engine::Routine SaveInBackground();
    // The size of the record Save will write once every extraction of the run is recorded.
    static std::uint64_t RecordSizeAfterInstall();
    // SaveInBackground with its error logged and swallowed, as TrySave.
    static engine::Routine TrySaveInBackground();
    // The bundle has been extracted: it leaves the install list and its installed version becomes
    // the one this package carries. A name not in the install list changes nothing.
    static void UpdateBundleVersion(const std::u16string& bundle);
    // The runtime has been extracted: the installed game version becomes this package's version.
    static void UpdateGameVersion();
    // The bundle's size, 0 for an unknown name.
    static std::int64_t GetSize(const std::u16string& bundle);
    // The bundle's installed version (absent when not installed), the empty text for an unknown
    // name.
    static std::optional<std::u16string> GetVersion(const std::u16string& bundle);
    // The entry of a known bundle, or nullptr; valid until the next Load or Reset.
    static const Bundle* FindBundle(const std::u16string& bundle);

    // Reads the legacy record text (version.dat) into a new record. Never fails: what it cannot
    // read it skips.
    static GameInfo Parse(std::u16string_view content);

    static std::int64_t TotalSize();
    static std::int64_t InstalledSize();
    static std::int64_t RuntimeSize();
    static std::int64_t RequiredSpace();
    static std::u16string PackageName();
    // True when the last Load could read the package description.
    static bool HasPackageInfo();
    // The installed game (runtime) version; the empty text when none.
    static std::u16string Version();
    static std::u16string PackageVersion();
    static bool Installing();
    static void Installing(bool value);
    static PackageType Type();
    // The installed runtime is older than this package's, or missing.
    static bool ExtractGame();
    // A new list of the bundles this package extracts, in insertion order; later updates do not
    // change a list already handed out.
    static std::vector<std::u16string> ExtractBundles();
    // The names of the installer packages the user must still run, each once, in order.
    static std::vector<std::u16string> RequiredPackages();
    // The same once this package has extracted its bundles: also the carrier of each bundle that
    // this package brings only to a version below the required one. Each once, in bundle order.
    static std::vector<std::u16string> RequiredPackagesAfterInstall();
    // The Installer packages of the game that carry the bundle in full, in the description's
    // order: where to get it when an update's delta finds no base to apply over.
    static std::vector<std::u16string> FullBundlePackages(const std::u16string& bundle);

private:
    friend struct InstallerStateProbe;
    friend void resetProcessState();

    // Back to the state of a fresh process.
    static void Reset();

    static bool LoadPackageInfo(std::shared_ptr<const InstallerInfo>& installerInfo);
    static bool LoadGameInfo(std::optional<GameInfo>& gameInfo);
};

}  // namespace installer
