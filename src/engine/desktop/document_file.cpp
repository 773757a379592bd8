/*
 * Reads a whole file into one string, refusing any above kMaxDocumentSize by throwing. The size
 * from fstat rejects a large file before any memory is reserved for it, and the read loop then
 * counts the real bytes against the same bound.
 */
#include "engine/document_file.h"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include "engine/desktop/unique_fd.h"

namespace engine {
namespace {

// Says "or more" because the loop gives up at the first chunk past the bound, with the rest
// uncounted.
[[noreturn]] void tooLarge(const std::filesystem::path& path, std::uint64_t size) {
    throw DocumentTooLarge(path.string() + " holds " + std::to_string(size) +
                           " bytes or more, beyond the " + std::to_string(kMaxDocumentSize) +
                           " a document may have");
}

}  // namespace

std::string readDocument(const std::filesystem::path& path) {
    std::error_code error;
    desktop::UniqueFd fd = desktop::openForReading(path, error);
    if (error) {
        throw std::system_error(error, "Cannot open " + path.string());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw std::system_error(desktop::lastError(), "Cannot read " + path.string());
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxDocumentSize) {
        tooLarge(path, size);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // The size is only what fstat said: a file that grows meanwhile is still cut off at the bound.
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const std::size_t count = desktop::readFully(fd.get(), chunk, error);
        if (error) {
            throw std::system_error(error, "Cannot read " + path.string());
        }
        // Checked before the append, so the string never outgrows the bound; a document of exactly
        // that size passes.
        if (bytes.size() + count > kMaxDocumentSize) {
            tooLarge(path, bytes.size() + count);
        }
        bytes.append(reinterpret_cast<const char*>(chunk.data()), count);
        // A chunk left short marks the end: 70000 bytes arrive as 65536 and 4464, while exactly
        // 65536 take a second, empty read.
        if (count < chunk.size()) {
            return bytes;
        }
    }
}

}  // namespace engine
