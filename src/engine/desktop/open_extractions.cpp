#include "engine/desktop/open_extractions.h"

#include <algorithm>
#include <utility>

#include "engine/desktop/unique_fd.h"

namespace engine::desktop {

std::size_t OpenExtractions::defaultLimit() {
    return std::max<std::size_t>(descriptorLimit() / 6, 1);
}

OpenExtractions::OpenExtractions(std::size_t limit)
    : m_limit(limit == 0 ? defaultLimit() : limit) {}

void OpenExtractions::admit(Start start) {
    {
        std::lock_guard lock(m_mutex);
        if (m_open >= m_limit) {
            m_waiting.push_back(std::move(start));
            return;
        }
        ++m_open;
    }
    start();
}

void OpenExtractions::ended() {
    Start next;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        if (m_waiting.empty()) {
            --m_open;
            return;
        }
        // The place passes to the next in line.
        next = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    // Outside the lock: a start may end at once (a pool that stopped cancels it) and call here.
    next();
}

std::deque<OpenExtractions::Start> OpenExtractions::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    return std::exchange(m_waiting, {});
}

}  // namespace engine::desktop
