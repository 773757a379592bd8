// Files written whole and moved into place (engine/document_file.h reads them). A replaced file is
// never rewritten in place nor deleted first: the new content goes to a temporary file beside it
// (or is renamed there from elsewhere), reaches the disk, and is renamed over the old one, so a
// reader (or a crash) sees either the old file or the new one, never a part of either.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace installer {

class TemporaryFile;

// A file's new content written beside it and flushed to disk, waiting to be renamed over it: the
// first steps of replaceWholeFile, so that they can run beside other work. Destroyed uncommitted,
// it removes its temporary file and leaves the target as it was. std::system_error names the
// target when the content cannot be written.
class StagedFile {
public:
    StagedFile(std::filesystem::path target, std::string_view bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Renames the content over the target, then syncs its directory. Once only.
    void commit();

private:
    std::filesystem::path m_target;
    std::unique_ptr<TemporaryFile> m_temporary;
};

// Creates or replaces the file with the bytes. The temporary file is flushed to disk before the
// rename and the directory after it. On any failure (no directory, disk full, no access) the old
// file is left as it was, the temporary file is removed, and std::system_error names the path.
// Temporary files that killed processes left beside the file are removed first.
void replaceWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Moves the file `source` over `target` in one rename, which replaces a target file atomically.
// Across file systems (EXDEV) the file is copied into a temporary file beside the target, flushed
// to disk and renamed over it, and the source is then removed. The target is never deleted
// first: on any failure it is left as it was, and std::system_error names it. The directory of
// the target is not synced; the caller does that once for all its moves.
void moveFileOver(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes a directory's entries to disk, so that names created or renamed in it survive a power
// loss. std::system_error names the directory when it cannot.
void syncDirectory(const std::filesystem::path& directory);

// A directory held open to be synced later: the sync reaches the directory that was opened,
// whatever its path names by then.
class OpenDirectory {
public:
    // std::system_error names the directory when it cannot be opened.
    explicit OpenDirectory(std::filesystem::path directory);
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    // As syncDirectory.
    void sync() const;

private:
    int m_fd;
    std::filesystem::path m_directory;
};

// Removes the temporary files that earlier replacements of `target` left beside it (killed, or
// failing twice in a row), except those of replacements this process is making now. Errors are
// ignored: a leftover only takes room.
void removeLeftoverTemporaries(const std::filesystem::path& target);

}  // namespace installer
