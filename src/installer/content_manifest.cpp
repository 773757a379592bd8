#include "installer/content_manifest.h"

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/content_frames.h"
#include "engine/content_identity.h"
#include "engine/log.h"
#include "installer/file_names.h"
#include "installer/whole_file.h"

namespace installer {

namespace {

std::string bundleName(const std::u16string& bundle) {
    return brisk::text::toUtf8(names::kAssets) + "/" + brisk::text::toUtf8(bundle);
}

}  // namespace

MovedContent bundleContent(const std::u16string& bundle, const std::filesystem::path& source,
                           const std::filesystem::path& extracted) {
    return {bundleName(bundle), engine::extractedContent(source, extracted)};
}

std::optional<std::uint64_t> installedIdentity(const std::filesystem::path& gameDirectory,
                                               const std::u16string& bundle) {
    try {
        const engine::FrameManifest manifest = engine::FrameManifest::load(gameDirectory);
        const auto found = manifest.files().find(bundleName(bundle));
        return found == manifest.files().end() ? std::nullopt
                                               : engine::pieceIdentity(found->second);
    } catch (const std::exception&) {
        // Without a manifest to ask, the installed file itself is read.
        return std::nullopt;
    }
}

MovedContent runtimeContent(const std::filesystem::path& extracted) {
    return {brisk::text::toUtf8(names::kRuntimeApk), engine::hashedContent(extracted)};
}

namespace {

// A manifest that cannot be kept right (unreadable, or not writable) is removed: a manifest that
// lags behind the files, or lost what it knew of the others, would have verify report them
// damaged; none at all says only that there is nothing to check against, until the next install.
// One that cannot be removed either would describe files that are no longer there for ever: the
// error is raised, so that the record does not name what the moves brought. A directory in its
// place describes nothing and is left to verify.
void removeManifest(const std::filesystem::path& gameDirectory, const std::exception_ptr& why) {
    engine::logException(why);
    const std::filesystem::path manifest = gameDirectory / engine::kManifestFileName;
    std::error_code error;
    if (std::filesystem::remove(manifest, error)) {
        syncDirectory(gameDirectory);
    } else if (error &&
               std::filesystem::is_regular_file(std::filesystem::symlink_status(manifest))) {
        throw std::system_error(error, "cannot remove " + manifest.string());
    }
}

// The installed files a manifest may name: the runtime and every bundle in Assets.
std::vector<std::string> installedNames(const std::filesystem::path& gameDirectory) {
    std::vector<std::string> names{brisk::text::toUtf8(names::kRuntimeApk)};
    const std::string assets = brisk::text::toUtf8(names::kAssets);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(gameDirectory / assets, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = assets + "/" + entry->path().filename().string();
        if (engine::isManifestName(name)) {
            names.push_back(name);
        }
    }
    return names;
}

// Installed files that the manifest does not list, or lists at another size (it was missing,
// damaged, or a failed run lost entries), are hashed again, so that a manifest written by an
// install run always covers the whole game. A file that cannot be read is left out for verify.
void addUnlistedFiles(const std::filesystem::path& gameDirectory, engine::FrameManifest& manifest) {
    for (const std::string& name : installedNames(gameDirectory)) {
        const std::filesystem::path file = gameDirectory / name;
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
            continue;
        }
        const auto listed = manifest.files().find(name);
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (listed != manifest.files().end() && !error && listed->second.size == size) {
            continue;
        }
        try {
            manifest.set(name, engine::hashedContent(file));
        } catch (const std::system_error& unreadable) {
            engine::logException(unreadable);
        }
    }
}

}  // namespace

ManifestUpdate::ManifestUpdate(std::filesystem::path gameDirectory, std::vector<MovedContent> moved)
    : m_gameDirectory(std::move(gameDirectory)) {
    engine::FrameManifest manifest;
    try {
        manifest = engine::FrameManifest::load(m_gameDirectory);
    } catch (const engine::ManifestError& error) {
        engine::logException(error);  // damaged or hostile: a new one starts with what moved
    } catch (const std::system_error& error) {
        // The first install has none.
        if (error.code() != std::errc::no_such_file_or_directory) {
            m_failure = std::current_exception();
            return;
        }
    }
    for (auto& [name, content] : moved) {
        manifest.set(name, std::move(content));
    }
    addUnlistedFiles(m_gameDirectory, manifest);
    try {
        m_staged.emplace(m_gameDirectory / engine::kManifestFileName, manifest.encode());
    } catch (const std::exception&) {
        m_failure = std::current_exception();
    }
}

void ManifestUpdate::commit() {
    if (m_staged && !m_failure) {
        try {
            m_staged->commit();
            return;
        } catch (const std::exception&) {
            m_failure = std::current_exception();
        }
    }
    removeManifest(m_gameDirectory, m_failure);
}

}  // namespace installer
