#include "support/waking_recompressor.h"

namespace bench {
namespace {

// An extraction ends by itself (done, failed or cancelled), so the wait needs no bound of its
// own; the waker's longest wait is a day.
constexpr double kNoTimeLimit = 86400.0;

}  // namespace

WakingRecompressor::WakingRecompressor()
    : m_finished(std::make_shared<engine::FrameWaker>()),
      m_service(0, engine::desktop::FrameBufferPool::kDefaultBudget, m_finished) {}

// Each wake is taken before the request is looked at again: a request that finished while
// another was waited for has set its done bit before its wake, so none is missed.
void WakingRecompressor::waitFor(const engine::RecompressRequest& request) {
    while (!request.isDone()) {
        m_finished->wait(kNoTimeLimit);
        m_finished->takeWake();
    }
}

}  // namespace bench
