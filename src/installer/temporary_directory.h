// The temporary directory of an install run, removed with all its content when its owner ends,
// however that happens.
#pragma once

#include <filesystem>

namespace installer {

class TemporaryDirectory {
public:
    // Deletes a stale directory at `path` (left by an interrupted earlier run), then creates it.
    // Errors propagate.
    explicit TemporaryDirectory(std::filesystem::path path);
    // Removes the directory; an error is logged and otherwise ignored.
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace installer
