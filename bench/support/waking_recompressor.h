// A recompression service whose finished requests wake the benchmark waiting for them, so that
// the wait blocks on the end instead of polling for it: a poll adds up to its period to every
// time measured.
#pragma once

#include <memory>

#include "engine/desktop/bundle_recompressor.h"
#include "engine/frame_waker.h"
#include "engine/recompression.h"

namespace bench {

class WakingRecompressor {
public:
    WakingRecompressor();

    engine::desktop::BundleRecompressor& service() { return m_service; }
    // Blocks until the request, made on service(), is done; from one thread only.
    void waitFor(const engine::RecompressRequest& request);

private:
    std::shared_ptr<engine::FrameWaker> m_finished;
    engine::desktop::BundleRecompressor m_service;
};

}  // namespace bench
