// The frame manifest beside Version.json, kept by the moves into place: what each file moved in
// holds, frame by frame, so that the game can later be verified and mended. The driver only asks
// the engine's content module for the frames; this file says when they are taken and written.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame_manifest.h"
#include "installer/whole_file.h"

namespace installer {

// A file about to be moved into place: its manifest name ("Game.apk", "Assets/<bundle>") and
// what it holds.
using MovedContent = std::pair<std::string, engine::FileContent>;

// The content of a bundle extracted from the packaged bundle `source` into `extracted`, or of the
// runtime (no source: hashed). Reads files: runs on the file worker.
MovedContent bundleContent(const std::u16string& bundle, const std::filesystem::path& source,
                           const std::filesystem::path& extracted);
MovedContent runtimeContent(const std::filesystem::path& extracted);

// The identity of the installed bundle as the manifest of `gameDirectory` lists it, for a delta
// to check its base against (engine/content_identity.h); nullopt when the manifest is missing,
// damaged, or does not list it in pieces. Reads a file: runs on a worker.
std::optional<std::uint64_t> installedIdentity(const std::filesystem::path& gameDirectory,
                                               const std::u16string& bundle);

// The manifest of `gameDirectory` with these files' entries replaced, kept by the file-safety rule
// in two steps, so that the first can run beside the syncs of the moves it describes: the
// constructor writes it beside the manifest and syncs it; commit() renames it over the manifest
// and syncs the directory, once the moves are durable. Installed files that it does not list (or
// lists at another size) are hashed and listed too, so that what it writes covers the whole game.
// The manifest never stops an install: a missing, damaged or hostile one is logged and replaced by
// one that starts anew, and one that cannot be read or written (an I/O error, a full disk) is
// logged and removed at commit(), so that it never describes files that are no longer there.
// commit() throws std::system_error only when such a manifest cannot be removed either (or its
// removal synced): the caller must then not record the moves.
class ManifestUpdate {
public:
    ManifestUpdate(std::filesystem::path gameDirectory, std::vector<MovedContent> moved);
    void commit();

private:
    std::filesystem::path m_gameDirectory;
    std::optional<StagedFile> m_staged;
    std::exception_ptr m_failure;  // why the manifest cannot be kept, when it cannot
};

}  // namespace installer
