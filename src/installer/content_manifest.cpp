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

void recordMovedContent(const std::filesystem::path& gameDirectory,
                        std::vector<MovedContent> moved) {
    engine::FrameManifest manifest;
    try {
        manifest = engine::FrameManifest::load(gameDirectory);
    } catch (const std::system_error& error) {
        // The first install has none; any other failure is worth a line in the log.
        if (error.code() != std::errc::no_such_file_or_directory) {
            engine::logException(std::current_exception());
        }
    } catch (const engine::ManifestError&) {
        engine::logException(std::current_exception());
    }
    for (auto& [name, content] : moved) {
        manifest.set(name, std::move(content));
    }
    const std::filesystem::path path = gameDirectory / engine::kManifestFileName;
    try {
        replaceWholeFile(path, manifest.encode());
    } catch (const std::exception& error) {
        // A manifest that lags behind the files would have verify report them damaged; none
        // at all says only that there is nothing to check against, until the next install.
        engine::logException(error);
        std::error_code ignored;
        if (std::filesystem::remove(path, ignored)) {
            try {
                syncDirectory(gameDirectory);
            } catch (const std::exception& syncError) {
                engine::logException(syncError);
            }
        }
    }
}

}  // namespace installer
