/*
 * Finds the game's directories through the Java bridge, builds paths below them, and hands install
 * and permission requests to the same bridge. GamePath and AssetsPath look their directory up at
 * the first call and then answer from the cached text until Reset. Errors raised by the bridge
 * calls are logged and turned into nullopt or false, while an absent path part or a bundle name
 * that is not plain throws to the caller.
 */
#include "installer/file_utils.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "brisk/text/utf.h"
#include "engine/java_interop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "installer/bundle_name.h"
#include "installer/file_names.h"

namespace installer {

namespace fs = std::filesystem;

std::optional<std::u16string> FileUtils::s_assetPath;
std::optional<std::u16string> FileUtils::s_storagePath;

namespace {

std::shared_ptr<engine::IJavaClass> bridgeClass() {
    return engine::require(engine::services().java, "java").findClass(FileUtils::BridgeClass);
}

fs::path toPath(std::u16string_view text) {
    return fs::path(brisk::text::toUtf8(text));
}

void ensureDirectory(const fs::path& directory) {
    if (fs::is_directory(directory)) {
        return;
    }
    fs::create_directories(directory);
    // Checked again instead of using the result of create_directories, which is also false when
    // the directory already existed.
    if (!fs::is_directory(directory)) {
        throw fs::filesystem_error("cannot create directory", directory,
                                   std::make_error_code(std::errc::not_a_directory));
    }
}

// Runs when the bridge runs the request's Runnable, on the bridge's thread. A failure of the check
// or of the callback still reports, with false; nothing may escape onto the bridge's thread.
void completePermissionRequest(engine::IJavaClass& bridge,
                               const std::function<void(bool)>& onCompleted) {
    try {
        const bool granted = bridge.callStaticBool("checkPermissions", {});
        if (onCompleted) {
            // The callback runs inside the try, so one that throws on its first answer is called a
            // second time, with false.
            onCompleted(granted);
        }
    } catch (const std::exception& e) {
        engine::logException(e);
        if (!onCompleted) {
            return;
        }
        try {
            onCompleted(false);
        } catch (const std::exception& again) {
            engine::logException(again);
        }
    }
}

}  // namespace

std::u16string FileUtils::GamePath() {
    if (!s_storagePath) {
        // A failed lookup is cached too, as empty text, so the bridge is not asked again before
        // Reset.
        s_storagePath = GetStoragePath().value_or(std::u16string());
    }
    return *s_storagePath;
}

std::u16string FileUtils::AssetsPath() {
    if (!s_assetPath) {
        s_assetPath = GetAssetsPath().value_or(std::u16string());
    }
    return *s_assetPath;
}

std::optional<std::u16string> FileUtils::GetStoragePath() {
    try {
        const auto path = bridgeClass()->callStaticString("getExternalFilesPath", {});
        if (!path || path->empty()) {
            // Thrown inside the function's own try, so that a missing path is logged and ends as
            // nullopt like any failure of the bridge itself.
            throw engine::JavaError("getExternalFilesPath gave no path");
        }
        const fs::path directory(*path);
        // Everything else is joined to this path; a relative one would depend on the working
        // directory of the process.
        if (!directory.is_absolute()) {
            throw engine::JavaError("getExternalFilesPath gave a relative path: " + *path);
        }
        ensureDirectory(directory);
        return brisk::text::fromUtf8(*path);
    } catch (const std::exception& e) {
        engine::logException(e);
        return std::nullopt;
    }
}

std::optional<std::u16string> FileUtils::GetAssetsPath() {
    const auto storage = GetStoragePath();
    if (!storage) {
        return std::nullopt;
    }
    auto assets = Join(*storage, names::kAssets);
    // This runs outside any try: a failure to create Assets reaches the caller, and AssetsPath
    // then caches nothing.
    ensureDirectory(toPath(assets));
    return assets;
}

std::u16string FileUtils::JoinPath(std::span<const PathPart> parts) {
    std::u16string joined;
    for (const auto& part : parts) {
        if (!part) {
            throw std::invalid_argument("a part of the path is absent");
        }
        if (part->empty()) {
            continue;
        }
        // An absolute part discards what was joined before it: "/a", "/b", "c" give "/b/c".
        if (part->front() == u'/') {
            joined.assign(*part);
            continue;
        }
        // A separator is added only where none ends the text yet, so "/data/" and "Assets" give
        // "/data/Assets".
        if (!joined.empty() && joined.back() != u'/') {
            joined += u'/';
        }
        joined += *part;
    }
    return joined;
}

std::u16string FileUtils::GetPathOf(std::span<const PathPart> parts) {
    auto relative = JoinPath(parts);
    return Join(GamePath(), relative);
}

std::u16string FileUtils::GetBundlePath(std::u16string_view bundle) {
    if (!isPlainFileName(bundle)) {
        throw std::invalid_argument("the bundle name is not a plain file name: " +
                                    brisk::text::toUtf8(bundle));
    }
    return Join(AssetsPath(), bundle);
}

bool FileUtils::InstallAPKOf(std::span<const PathPart> parts) {
    // Built before the try, so an absent part still throws; only a failure of the bridge call
    // becomes false.
    const auto path = GetPathOf(parts);
    try {
        return bridgeClass()->callStaticBool("installGame", {brisk::text::toUtf8(path)});
    } catch (const std::exception& e) {
        engine::logException(e);
        return false;
    }
}

bool FileUtils::RequestPermissions(std::function<void(bool)> onCompleted) {
    try {
        auto bridge = bridgeClass();
        // The Runnable owns both the bridge and the callback, because it may run after this
        // function has returned.
        auto runnable =
            std::make_shared<engine::JavaRunnable>([bridge, onCompleted = std::move(onCompleted)] {
                completePermissionRequest(*bridge, onCompleted);
            });
        // This is the bridge's answer to the request call; whether the permissions were granted
        // reaches the caller through onCompleted.
        return bridge->callStaticBool("requestPermissions", {std::move(runnable)});
    } catch (const std::exception& e) {
        engine::logException(e);
        return false;
    }
}

void FileUtils::Reset() {
    // The next call of GamePath or AssetsPath asks the bridge again and creates its directory if
    // it has gone.
    s_assetPath.reset();
    s_storagePath.reset();
}

}  // namespace installer
