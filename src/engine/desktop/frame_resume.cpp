#include "engine/desktop/frame_resume.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <optional>

#include "engine/desktop/direct_output.h"
#include "engine/frame_checksum.h"

namespace engine::desktop {
namespace {

constexpr std::uint64_t kBlock = DirectOutput::kAlignment;
// A frame read through the page cache is read and checked in pieces of this size, which stay in
// the processor's cache between the copy and the checksum.
constexpr std::size_t kCachedPiece = std::size_t{256} << 10;

std::uint64_t blockStart(const FrameEntry& frame) {
    return frame.outputOffset / kBlock * kBlock;
}

// Two descriptors opened by path name one file only if nothing replaced it between the opens.
bool isSameOpenFile(int first, int second) {
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Whether the file lies in memory (tmpfs, ramfs), where no disk is waited for.
bool inMemory(int fd) {
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

bool readsDirectly(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_DIRECT) != 0;
}

// The frame read in one direct read of the blocks around it; none when the file system refuses
// the read (a buffer or a disk of another alignment).
std::optional<bool> holdsFrameDirectly(int fd, const FrameEntry& frame,
                                       std::span<std::uint8_t> buffer) {
    const std::uint64_t start = blockStart(frame);
    const std::size_t skip = static_cast<std::size_t>(frame.outputOffset - start);
    const std::span<std::uint8_t> blocks = buffer.first(heldFrameSpan(frame));
    std::error_code error;
    // The last frame's blocks may end past the file's end.
    const std::size_t count = readFullyAt(fd, blocks, start, error);
    if (error == std::errc::invalid_argument) {
        return std::nullopt;
    }
    return !error && count >= skip + frame.size &&
           frameChecksum(blocks.subspan(skip, frame.size)) == frame.checksum;
}

bool holdsFrameCached(int fd, const FrameEntry& frame, std::span<std::uint8_t> buffer) {
    const std::span<std::uint8_t> piece = buffer.first(std::min(buffer.size(), kCachedPiece));
    FrameHasher hasher;
    std::error_code error;
    for (std::uint64_t done = 0; done < frame.size;) {
        const std::span<std::uint8_t> bytes = piece.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), frame.size - done)));
        if (readFullyAt(fd, bytes, frame.outputOffset + done, error) != bytes.size() || error) {
            return false;
        }
        hasher.update(bytes);
        done += bytes.size();
    }
    return hasher.digest() == frame.checksum;
}

}  // namespace

UniqueFd openHeldFrames(const std::filesystem::path& path, int output) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || !isSameOpenFile(fd.get(), output)) {
        return {};
    }
    // A file system without direct reads refuses the flag; its reads go through the page cache,
    // as do those of a file in memory, where a direct read is a copy too, only a whole frame's.
    if (!inMemory(fd.get())) {
        setDirect(fd.get(), true);
    }
    return fd;
}

void allocateBlocks(int fd, std::uint64_t size) {
    if (!inMemory(fd)) {
        ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    }
}

std::size_t heldFrameSpan(const FrameEntry& frame) {
    const std::uint64_t end = (frame.outputOffset + frame.size + kBlock - 1) / kBlock * kBlock;
    return static_cast<std::size_t>(end - blockStart(frame));
}

bool holdsFrame(int fd, const FrameEntry& frame, std::span<std::uint8_t> buffer) {
    if (buffer.size() < heldFrameSpan(frame)) {
        return false;
    }
    if (readsDirectly(fd)) {
        if (const std::optional<bool> held = holdsFrameDirectly(fd, frame, buffer)) {
            return *held;
        }
        if (!setDirect(fd, false)) {
            return false;  // cannot read through the page cache from here on either
        }
    }
    return holdsFrameCached(fd, frame, buffer);
}

HeldFrames::Verdict HeldFrames::verdict(std::size_t index) const {
    return index < m_verdicts.size() ? m_verdicts[index].load(std::memory_order_acquire)
                                     : Verdict::Missing;
}

bool HeldFrames::take(std::size_t index) {
    Verdict expected = Verdict::Unchecked;
    return m_verdicts[index].compare_exchange_strong(expected, Verdict::Checking,
                                                     std::memory_order_acq_rel);
}

bool HeldFrames::settle(std::size_t index, bool held) {
    const Verdict found = held ? Verdict::Held : Verdict::Missing;
    Verdict expected = Verdict::Checking;
    if (m_verdicts[index].compare_exchange_strong(expected, found, std::memory_order_acq_rel)) {
        return false;
    }
    // Handed over meanwhile: nobody else decodes it.
    m_verdicts[index].store(found, std::memory_order_release);
    return !held;
}

bool HeldFrames::handOver(std::size_t index) {
    Verdict expected = Verdict::Checking;
    return m_verdicts[index].compare_exchange_strong(expected, Verdict::Handed,
                                                     std::memory_order_acq_rel);
}

std::size_t HeldFrames::claim() {
    // Relaxed is enough: the counter only hands out distinct indices to try; take() orders
    // the frame's state.
    for (;;) {
        const std::size_t index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count()) {
            return count();
        }
        if (take(index)) {
            return index;
        }
    }
}

std::size_t framesWithin(const FrameTable& table, std::uint64_t fileSize) {
    if (!table.checksummed) {
        return 0;
    }
    std::size_t count = 0;
    while (count < table.frames.size() &&
           table.frames[count].outputOffset + table.frames[count].size <= fileSize) {
        ++count;
    }
    return count;
}

}  // namespace engine::desktop
