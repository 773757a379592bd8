// Resuming an interrupted extraction of a bundle with a content table: the frames at the front of
// the file it left may be held already, and each is trusted only once its bytes read back match
// the table's checksum, so that zeros or stale bytes after a power loss cost only the frames they
// touch. The frames are checked on the extraction's workers while the missing ones are decoded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/desktop/bundle_format.h"
#include "engine/desktop/unique_fd.h"

namespace engine::desktop {

// A descriptor of its own for reading back the frames that `output`, the file open at `path`,
// may hold: straight from the disk where the file system takes it (O_DIRECT), as the frames were
// written. Through the page cache, each page read back would be allocated, filled and copied
// out, which costs more than the disk's own time here; and the writer, which switches the
// output's descriptor between direct and cached writes, would switch these reads too. Invalid
// when it cannot be opened or `path` no longer names that file.
UniqueFd openHeldFrames(const std::filesystem::path& path, int output);

// Allocates the blocks of the first `size` bytes of a resumed output on a disk, so that the frames
// still to be written go into allocated blocks. On ext4 a direct write into a hole needs the file
// to itself and waits for every read of the kept frames in flight; one into allocated blocks runs
// beside them. A file system in memory is left alone: it would clear every page at once, before
// the first frame is written. Only a hint: a failure shows at the writes.
void allocateBlocks(int fd, std::uint64_t size);

// The bytes holdsFrame reads for `frame`: its own, widened to whole disk blocks.
std::size_t heldFrameSpan(const FrameEntry& frame);

// Whether the file `fd` holds `frame`'s bytes at its place, read back into `buffer` (at least
// heldFrameSpan(frame) bytes, page-aligned for a direct read): in one direct read where `fd` has
// O_DIRECT, else through the page cache in pieces. A descriptor whose direct reads the file
// system refuses reads through the page cache from then on. A frame that cannot be read whole
// is not held.
bool holdsFrame(int fd, const FrameEntry& frame, std::span<std::uint8_t> buffer);

// The frames that may be held: the first `count` of a table, those that lay wholly within the
// file an interrupted extraction left. Each is read back once, by the thread that takes it: a
// checker, walking from the front, or the task whose turn it is to write it, walking from the back
// (the two meet once, so few frames find their reader still at work). A task that finds the frame
// of its turn still being checked hands its decoding, should it be missing, to the checker.
class HeldFrames {
public:
    enum class Verdict : std::uint8_t {
        Unchecked,
        Checking,
        Handed,  // being checked, and to be decoded by its checker if missing
        Held,
        Missing,
    };

    explicit HeldFrames(std::size_t count) : m_verdicts(count) {}

    std::size_t count() const { return m_verdicts.size(); }
    // Missing for a frame past those that may be held.
    Verdict verdict(std::size_t index) const;
    // Takes an unchecked frame for the calling thread to read back; false when another has.
    bool take(std::size_t index);
    // Records what the check of a taken frame found; true when the checker must decode it too.
    bool settle(std::size_t index, bool held);
    // Hands a frame being checked over to its checker; false when its verdict came first.
    bool handOver(std::size_t index);
    // The next frame for a checker, taken, from the front; count() once none is left.
    std::size_t claim();
    // Whether frames are left to claim; a stale answer only costs a checker one more turn.
    bool unclaimed() const { return m_next.load(std::memory_order_relaxed) < count(); }

private:
    std::vector<std::atomic<Verdict>> m_verdicts;
    std::atomic<std::size_t> m_next{0};
};

// How many frames of `table` lie wholly within the first `fileSize` bytes: those a file of that
// size may hold. None for a table without checksums, whose frames cannot be trusted.
std::size_t framesWithin(const FrameTable& table, std::uint64_t fileSize);

}  // namespace engine::desktop
