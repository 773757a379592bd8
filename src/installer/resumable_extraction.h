// What an interrupted install run leaves for the next one to resume: each bundle's file in
// Install/Assets, with the identity of the content it is being extracted from recorded beside it
// in the one file Install/Resume, a line per bundle. A leftover file is kept only while the
// package's bundle of that name still has that identity; the extraction then reads it back frame by
// frame and trusts only the frames whose checksums match (the engine's recompression does that).
// Everything else is removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace installer {

// Records, before their extractions start, which content each of `bundles`' files in the
// temporary directory `install` is extracted from: the bundle of the same name under
// `streamingAssets`. One file for all, since a file each costs a create and a removal per bundle.
// A bundle without a content table, or one that cannot be read, gets no record (nor one whose name
// is no plain file name): its file cannot be checked frame by frame, so it is never kept. Not
// synced: a record lost to a power loss only costs the resume.
void recordResumable(const std::filesystem::path& install,
                     const std::vector<std::u16string>& bundles,
                     const std::filesystem::path& streamingAssets);

// Removes what an earlier run left at `install`, except the files of `bundles` (those the package
// still has to extract) whose recorded identity the bundle of the same name under
// `streamingAssets` still has (and their records). With no `streamingAssets` everything goes,
// and so does the directory when nothing is kept. A link in place of any directory is removed
// itself, never what it points to. Errors propagate.
void discardStaleExceptResumable(const std::filesystem::path& install,
                                 const std::filesystem::path& streamingAssets,
                                 const std::vector<std::u16string>& bundles);

// The space that each of `bundles`' files kept at `install` takes on disk (0 where none is). An
// extraction overwrites its kept file in place, or removes it first, so that is room its bundle
// has already.
std::vector<std::uint64_t> keptSpace(const std::filesystem::path& install,
                                     const std::vector<std::u16string>& bundles);

}  // namespace installer
