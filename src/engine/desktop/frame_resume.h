// Resuming an interrupted extraction of a bundle with a content table: the frames at the front of
// the file it left may be held already, and each is trusted only once its bytes read back match
// the table's checksum, so that zeros or stale bytes after a power loss cost only the frames they
// touch. The frames are checked on the extraction's workers while the missing ones are decoded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/desktop/bundle_format.h"

namespace engine::desktop {

// Whether the file `fd` holds `frame`'s bytes at its place, read back in pieces of `piece`'s
// size (the whole frame in one read when it fits). A frame that cannot be read whole is not held.
bool holdsFrame(int fd, const FrameEntry& frame, std::span<std::uint8_t> piece);

// The frames that may be held: the first `count` of a table, those that lay wholly within the
// file an interrupted extraction left. Each gets a verdict once, from whichever thread checks it
// first; two threads checking one frame read the same bytes, since a frame is written only after
// its verdict says it is missing.
class HeldFrames {
public:
    enum class Verdict : std::uint8_t { Unchecked, Held, Missing };

    explicit HeldFrames(std::size_t count) : m_verdicts(count) {}

    std::size_t count() const { return m_verdicts.size(); }
    Verdict verdict(std::size_t index) const {
        return index < m_verdicts.size() ? m_verdicts[index].load(std::memory_order_acquire)
                                         : Verdict::Missing;
    }
    // Records the verdict of a check unless another came first; true when this one stands.
    bool settle(std::size_t index, bool held) {
        Verdict expected = Verdict::Unchecked;
        return m_verdicts[index].compare_exchange_strong(
            expected, held ? Verdict::Held : Verdict::Missing, std::memory_order_acq_rel);
    }
    // The next frame for a checker to take, or count() once every frame has been taken. Relaxed
    // is enough: it only hands out distinct indices.
    std::size_t claim() { return m_next.fetch_add(1, std::memory_order_relaxed); }

private:
    std::vector<std::atomic<Verdict>> m_verdicts;
    std::atomic<std::size_t> m_next{0};
};

// How many frames of `table` lie wholly within the first `fileSize` bytes: those a file of that
// size may hold. None for a table without checksums, whose frames cannot be trusted.
std::size_t framesWithin(const FrameTable& table, std::uint64_t fileSize);

}  // namespace engine::desktop
