#include "hosts/interrupt_watch.h"

#include <array>
#include <atomic>
#include <csignal>

#include "hosts/signal_handler.h"
#include "hosts/terminal.h"

namespace hosts {
namespace {

constexpr std::array<int, 4> kWatchedSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
// The signal's number once asked. The handler may run on any thread while the main thread polls,
// so it is a lock-free atomic (safe in a handler); it publishes nothing but itself, so relaxed
// is enough.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signal) {
    if (g_requested.load(std::memory_order_relaxed) != 0) {
        // Asked twice: the orderly end is taking too long for the user.
        restoreTerminalFromSignal();
        setSignalHandler(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_requested.store(signal, std::memory_order_relaxed);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_requested.store(0, std::memory_order_relaxed);
    for (const int signal : kWatchedSignals) {
        setSignalHandler(signal, onInterrupt);
    }
}

InterruptWatch::~InterruptWatch() {
    for (const int signal : kWatchedSignals) {
        setSignalHandler(signal, SIG_DFL);
    }
}

int InterruptWatch::requested() {
    return g_requested.load(std::memory_order_relaxed);
}

}  // namespace hosts
