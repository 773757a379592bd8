// Writes an extraction's output, front to back, from buffers that the writer does not own. Where
// the file system takes it, a piece aligned to the disk's blocks goes straight from the buffer to
// the disk (O_DIRECT): no page-cache page is allocated, cleared and copied into, no dirty page is
// left for the final sync, and the disk works while the frames after it are decoded. Other pieces
// (a short last frame, frames of a size the disk cannot take directly) go through the page cache,
// their writeback started at once. Neither way is durable before the sync that ends the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace engine::desktop {

// Turns O_DIRECT on or off for `fd`; false when the file system refuses it.
bool setDirect(int fd, bool direct) noexcept;

class DirectOutput {
public:
    // What a direct write's address, offset and length must be multiples of: the largest
    // logical block size of the disks in use.
    static constexpr std::size_t kAlignment = 4096;

    // Borrows `fd`, which must outlive this writer.
    explicit DirectOutput(int fd) : m_fd(fd) {}

    // Writes all of `bytes` at `offset`; sets the error on failure.
    void writeAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::error_code& error);

private:
    bool aligned(std::span<const std::uint8_t> bytes, std::uint64_t offset) const;
    // Turns direct writes on or off; false when the file system refuses them.
    bool useDirect(bool direct);
    void writeBuffered(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                       std::error_code& error);

    int m_fd;
    bool m_direct = false;   // the descriptor has O_DIRECT set
    bool m_refused = false;  // the file system took no direct write: never ask again
};

}  // namespace engine::desktop
