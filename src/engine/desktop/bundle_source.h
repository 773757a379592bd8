// Where a packaged bundle's bytes lie: a stretch (offset and length) of an open file. That is what
// a phone's asset manager gives for an entry stored uncompressed in the APK; on the desktop a path
// opens a whole file. Reads go by position, so several workers may read one source at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "engine/desktop/unique_fd.h"

namespace engine::desktop {

class BundleSource {
public:
    // The bytes [offset, offset + length) of the file; shares the descriptor's ownership.
    BundleSource(std::shared_ptr<const UniqueFd> fd, std::uint64_t offset, std::uint64_t length);
    // The whole regular file at `path`; the error is set when it cannot be opened or is not a
    // regular file.
    static BundleSource open(const std::filesystem::path& path, std::error_code& error);

    std::uint64_t length() const { return m_length; }
    // Reads from `position` (relative to the stretch) until the buffer is full or the stretch
    // ends, never past it; gives the count read, or sets the error.
    std::size_t readAt(std::uint64_t position, std::span<std::uint8_t> buffer,
                       std::error_code& error) const;
    // Tells the kernel the stretch will be read front to back.
    void adviseSequential() const;

private:
    std::shared_ptr<const UniqueFd> m_fd;
    std::uint64_t m_offset;
    std::uint64_t m_length;
};

}  // namespace engine::desktop
