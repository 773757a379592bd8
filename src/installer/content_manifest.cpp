#include "installer/content_manifest.h"

#include <system_error>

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
void removeManifest(const std::filesystem::path& gameDirectory, const std::exception& why) {
    engine::logException(why);
    std::error_code ignored;
    if (std::filesystem::remove(gameDirectory / engine::kManifestFileName, ignored)) {
        try {
            syncDirectory(gameDirectory);
        } catch (const std::exception& error) {
            engine::logException(error);
        }
    }
}

}  // namespace

void recordMovedContent(const std::filesystem::path& gameDirectory,
                        std::vector<MovedContent> moved) {
    engine::FrameManifest manifest;
    try {
        manifest = engine::FrameManifest::load(gameDirectory);
    } catch (const engine::ManifestError& error) {
        engine::logException(error);  // damaged or hostile: a new one starts with what moved
    } catch (const std::system_error& error) {
        // The first install has none.
        if (error.code() != std::errc::no_such_file_or_directory) {
            removeManifest(gameDirectory, error);
            return;
        }
    }
    for (auto& [name, content] : moved) {
        manifest.set(name, std::move(content));
    }
    try {
        replaceWholeFile(gameDirectory / engine::kManifestFileName, manifest.encode());
    } catch (const std::exception& error) {
        removeManifest(gameDirectory, error);
    }
}
}  // namespace installer
