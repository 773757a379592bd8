// A bound on the extractions that hold their files open at once. Each holds descriptors from its
// start to its end (its source, its output, a reader of frames kept from an earlier run), and the
// workers start every extraction they are given before writing the frames of those started
// earlier: a package of thousands of small bundles would otherwise open them all, past the
// process's descriptor limit (1024 is common on desktops and older phones).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace engine::desktop {

class OpenExtractions {
public:
    // What starts an extraction once it may open its files.
    using Start = std::function<void()>;

    // `limit` 0: a share of the process's descriptor limit (defaultLimit).
    explicit OpenExtractions(std::size_t limit = 0);

    // Runs `start` now while fewer than the limit are open, else once enough have ended.
    void admit(Start start);
    // One extraction that was started has ended (its request finished): the next waiting starts.
    void ended();
    // Starts nothing any more; gives back the starts still waiting, for their owner to cancel.
    std::deque<Start> close();

    // Three descriptors each out of half the process's limit: the sync stage holds at most a
    // quarter, and the rest of the app keeps a quarter. At least one, and no cap of its own:
    // opening every bundle before the first frame is written is what makes many small bundles
    // fast, as their files are then created together and committed together.
    static std::size_t defaultLimit();

private:
    std::mutex m_mutex;
    std::size_t m_limit;
    std::size_t m_open = 0;
    bool m_closed = false;
    std::deque<Start> m_waiting;
};

}  // namespace engine::desktop
