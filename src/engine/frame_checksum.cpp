/*
 * Computes XXH3-64 through libxxhash, in one call over a whole span or through a heap-allocated
 * state fed piece by piece.
 */
#include "engine/frame_checksum.h"

#include <xxhash.h>

#include <new>

namespace engine {

std::uint64_t frameChecksum(std::span<const std::uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

FrameHasher::FrameHasher() : m_state(XXH3_createState()) {
    if (m_state == nullptr) {
        throw std::bad_alloc();
    }
    // Created state is not yet initialised; this reset gives it the default seed, as the one-shot
    // call uses.
    XXH3_64bits_reset(static_cast<XXH3_state_t*>(m_state));
}

FrameHasher::~FrameHasher() {
    XXH3_freeState(static_cast<XXH3_state_t*>(m_state));
}

void FrameHasher::update(std::span<const std::uint8_t> bytes) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(m_state), bytes.data(), bytes.size());
}

std::uint64_t FrameHasher::digest() const {
    return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(m_state));
}

}  // namespace engine
