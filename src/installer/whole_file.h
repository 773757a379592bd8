// Files read whole and written whole. A replaced file is never rewritten in place: the new content
// goes to a temporary file beside it, reaches the disk, and is renamed over the old one, so a
// reader (or a crash) sees either the old file or the new one, never a part of either.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace installer {

// The file's bytes; std::system_error naming the path when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// Creates or replaces the file with the bytes. The temporary file is flushed to disk before the
// rename and the directory after it. On any failure (no directory, disk full, no access) the old
// file is left as it was, the temporary file is removed, and std::system_error names the path.
// Temporary files that killed processes left beside the file are removed first.
void replaceWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace installer
