// Reading a document file whole: a package description or an installed-game record, texts of a
// few kilobytes that come from outside and are read into memory at once. The reading is bounded,
// so a huge file is refused before it is read, and it only ever reads a regular file, opened
// without blocking. The definition is the platform's (desktop/document_file.cpp on POSIX).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine {

// Far beyond any real document (a record of a thousand bundles is under 100 KiB), and small
// enough to hold in memory on a phone.
inline constexpr std::uint64_t kMaxDocumentSize = std::uint64_t{32} << 20;

// A document file larger than kMaxDocumentSize; the message names the file and both sizes.
class DocumentTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes. Throws std::system_error naming the path when the file cannot be opened or
// read, or is not a regular file (a FIFO, a device, a directory), and DocumentTooLarge when it
// holds more than kMaxDocumentSize bytes.
std::string readDocument(const std::filesystem::path& path);

}  // namespace engine
