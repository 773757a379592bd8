// The temporary directory of an install run, removed with all its content when its owner ends,
// however that happens; and what an earlier run left in its place.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/game_directory_lock.h"

namespace installer {

// Removes the temporary directory an earlier run left at `path` (killed, or cut off by a power
// loss that kept a file's new name in Assets but not its removal from here), or a link left in
// its place, never what it points to. Runs at the start of every run and at start-up, under the
// game directory's lock, so that no leftover holds the player's storage nor counts as used when
// the free space is measured. Given the package's `streamingAssets`, the files of an interrupted
// run that `bundles` (those still to extract) can resume are kept (resumable_extraction.h).
// Errors propagate.
void discardStaleTemporaryDirectory(const std::filesystem::path& path,
                                    const std::filesystem::path& streamingAssets = {},
                                    const std::vector<std::u16string>& bundles = {});

class TemporaryDirectory {
public:
    // Names the directory; nothing is on disk until create() has succeeded. `guard` keeps the
    // removal from ever reaching a directory made in place of the locked game directory. What an
    // interrupted run left there that `bundles`, under `streamingAssets`, can resume is kept.
    TemporaryDirectory(std::filesystem::path path, GameDirectoryGuard guard,
                       std::filesystem::path streamingAssets = {},
                       std::vector<std::u16string> bundles = {});
    // Removes the directory when created and not yet removed; an error is logged and otherwise
    // ignored.
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Discards a stale directory at the path but what can be resumed, then creates it (or keeps
    // it). Errors propagate. Runs on any
    // thread: the run calls it from the file worker, and the owner ends only after that work has.
    void create();

    // Removes the directory now, as the destructor would; the run calls it from the file worker.
    void remove();

    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& streamingAssets() const { return m_streamingAssets; }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_streamingAssets;
    std::vector<std::u16string> m_bundles;
    GameDirectoryGuard m_guard;
    // Set on the file worker, cleared by whichever of remove() and the destructor runs first: the
    // exchange lets only one of them remove the directory. The owner ends only after the file
    // worker's steps, which orders the rest; release and acquire cover a remove() on another
    // thread than the create().
    std::atomic<bool> m_created{false};
};

}  // namespace installer
