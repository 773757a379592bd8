// The temporary directory of an install run, removed with all its content when its owner ends,
// however that happens.
#pragma once

#include <atomic>
#include <filesystem>

namespace installer {

class TemporaryDirectory {
public:
    // Names the directory; nothing is on disk until create() has succeeded.
    explicit TemporaryDirectory(std::filesystem::path path);
    // Removes the directory when created and not yet removed; an error is logged and otherwise
    // ignored.
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    // Deletes a stale directory at the path (left by an interrupted earlier run), then creates
    // it. Errors propagate. Runs on any thread: the run calls it from the file worker, and the
    // owner ends only after that work has.
    void create();

    // Removes the directory now, as the destructor would; the run calls it from the file worker.
    void remove();

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    // Set on the file worker, cleared by whichever of remove() and the destructor runs first: the
    // exchange lets only one of them remove the directory. The owner ends only after the file
    // worker's steps, which orders the rest; release and acquire cover a remove() on another
    // thread than the create().
    std::atomic<bool> m_created{false};
};

}  // namespace installer
