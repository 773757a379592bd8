/*
 * Makes a service for one uncompressed extraction without a CRC check (0), and blocks until it is
 * done before reading the result.
 */
#include "support/extract_once.h"

#include <optional>

#include "support/waking_recompressor.h"

namespace bench {

int extractOnce(const char* source, const char* destination, engine::ThreadPriority priority) {
    WakingRecompressor recompressor;
    auto request = recompressor.service().recompress(
        source, destination, engine::Compression::Uncompressed, 0, std::nullopt, priority);
    recompressor.waitFor(*request);
    return request->result();
}

}  // namespace bench
