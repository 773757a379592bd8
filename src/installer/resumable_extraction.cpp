#include "installer/resumable_extraction.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/content_frames.h"
#include "engine/document_file.h"
#include "installer/bundle_name.h"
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

// The record file's lines, "IDENTITY NAME\n", as a map from a bundle file's name to its
// identity. A line cut short by a kill has no newline and counts as no record; so does a file
// that cannot be read.
std::unordered_map<std::string, std::uint64_t> readRecords(const fs::path& records) {
    std::unordered_map<std::string, std::uint64_t> identities;
    std::string text;
    try {
        text = engine::readDocument(records);
    } catch (const std::exception&) {
        return identities;
    }
    constexpr std::size_t kIdentityLength = 16;
    for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string_view line = std::string_view(text).substr(start, end - start);
        std::uint64_t identity = 0;
        const char* const identityEnd = line.data() + std::min(line.size(), kIdentityLength);
        const auto [parsed, error] = std::from_chars(line.data(), identityEnd, identity, 16);
        if (error == std::errc() && parsed == line.data() + kIdentityLength &&
            line.size() > kIdentityLength + 1 && line[kIdentityLength] == ' ') {
            identities[std::string(line.substr(kIdentityLength + 1))] = identity;
        }
    }
    return identities;
}

// The leftover bundle file is kept when its record names the identity its bundle has now.
bool resumable(const fs::path& file, std::uint64_t recorded, const fs::path& source) {
    if (!fs::is_regular_file(fs::symlink_status(file))) {
        return false;
    }
    try {
        const std::optional<std::uint64_t> identity = engine::packagedIdentity(source);
        return identity == recorded;
    } catch (const std::exception&) {
        return false;  // no such bundle in this package, or one that cannot be read
    }
}

}  // namespace

void recordResumable(const fs::path& install, const std::vector<std::u16string>& bundles,
                     const fs::path& streamingAssets) {
    std::string text;
    for (const auto& bundle : bundles) {
        const std::string name = toPath(bundle).string();
        // A name that is no plain file name is refused by its extraction; one with a newline
        // could not be read back as one line.
        if (!isPlainFileName(bundle) || name.find('\n') != std::string::npos) {
            continue;
        }
        try {
            if (const auto identity = engine::packagedIdentity(streamingAssets / name)) {
                text += identityText(*identity) + ' ' + name + '\n';
            }
        } catch (const std::exception&) {
            // the extraction reports what is wrong with the bundle
        }
    }
    if (text.empty()) {
        return;
    }
    std::FILE* out = std::fopen((install / kResume).c_str(), "wb");
    if (out == nullptr) {
        return;
    }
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
        !fs::is_regular_file(fs::symlink_status(records))) {
        fs::remove_all(install);
        return;
    }
    const std::unordered_map<std::string, std::uint64_t> identities = readRecords(records);
    std::unordered_set<std::string> wanted;
    for (const auto& bundle : bundles) {
        wanted.insert(toPath(bundle).string());
    }
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(install)) {
        if (entry.path() != assets && entry.path() != records) {
            fs::remove_all(entry.path());
        }
    }
    for (const auto& entry : fs::directory_iterator(assets)) {
        const std::string name = entry.path().filename().string();
        // A power loss may keep a moved file's new name in Assets but not its removal from here:
        // a bundle that needs no extraction any more keeps nothing.
        const auto recorded = identities.find(name);
        if (wanted.contains(name) && recorded != identities.end() &&
            resumable(entry.path(), recorded->second, streamingAssets / name)) {
            kept = true;
        } else {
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
