#include "installer/resumable_extraction.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/content_frames.h"
#include "engine/document_file.h"
#include "installer/file_names.h"
#include "installer/free_space.h"
#include "installer/path_text.h"

namespace installer {
namespace fs = std::filesystem;

namespace {

constexpr char kResume[] = "Resume";

std::string identityText(std::uint64_t identity) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(identity));
    return text;
}

bool isRealDirectory(const fs::path& path) {
    return fs::is_directory(fs::symlink_status(path));
}

// The leftover bundle file is kept when its record names the identity its bundle has now.
bool resumable(const fs::path& file, const fs::path& record, const fs::path& source) {
    if (!fs::is_regular_file(fs::symlink_status(file))) {
        return false;
    }
    try {
        const std::optional<std::uint64_t> identity = engine::packagedIdentity(source);
        return identity && engine::readDocument(record) == identityText(*identity);
    } catch (const std::exception&) {
        return false;  // no record, no such bundle in this package, or one that cannot be read
    }
}

}  // namespace

void recordResumable(const fs::path& install, const std::u16string& bundle,
                     const fs::path& source) {
    std::optional<std::uint64_t> identity;
    try {
        identity = engine::packagedIdentity(source);
    } catch (const std::exception&) {
        return;  // the extraction reports what is wrong with the bundle
    }
    if (!identity) {
        return;
    }
    fs::create_directory(install / kResume);
    std::FILE* out = std::fopen((install / kResume / toPath(bundle)).c_str(), "wb");
    if (out == nullptr) {
        return;
    }
    const std::string text = identityText(*identity);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

void discardStaleExceptResumable(const fs::path& install, const fs::path& streamingAssets,
                                 const std::vector<std::u16string>& bundles) {
    const fs::path assets = install / toPath(names::kAssets);
    const fs::path records = install / kResume;
    if (!fs::exists(fs::symlink_status(install))) {
        return;
    }
    if (streamingAssets.empty() || !isRealDirectory(install) || !isRealDirectory(assets) ||
        !isRealDirectory(records)) {
        fs::remove_all(install);
        return;
    }
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(install)) {
        if (entry.path() != assets && entry.path() != records) {
            fs::remove_all(entry.path());
        }
    }
    for (const auto& entry : fs::directory_iterator(assets)) {
        const fs::path name = entry.path().filename();
        // A power loss may keep a moved file's new name in Assets but not its removal from here:
        // a bundle that needs no extraction any more keeps nothing.
        const bool wanted =
            std::any_of(bundles.begin(), bundles.end(),
                        [&name](const auto& bundle) { return toPath(bundle) == name; });
        if (wanted && resumable(entry.path(), records / name, streamingAssets / name)) {
            kept = true;
        } else {
            fs::remove_all(entry.path());
        }
    }
    for (const auto& entry : fs::directory_iterator(records)) {
        if (!fs::exists(fs::symlink_status(assets / entry.path().filename()))) {
            fs::remove_all(entry.path());
        }
    }
    if (!kept) {
        fs::remove_all(install);
    }
}

std::vector<std::uint64_t> keptSpace(const fs::path& install,
                                     const std::vector<std::u16string>& bundles) {
    std::vector<std::uint64_t> space;
    space.reserve(bundles.size());
    for (const auto& bundle : bundles) {
        space.push_back(spaceAllocated(install / toPath(names::kAssets) / toPath(bundle)));
    }
    return space;
}

}  // namespace installer
