#include "hosts/interrupt_watch.h"

#include <array>
#include <csignal>

#include "hosts/terminal.h"

namespace hosts {
namespace {

constexpr std::array<int, 4> kWatchedSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
volatile std::sig_atomic_t g_requested = 0;

extern "C" void onInterrupt(int signal) {
    if (g_requested != 0) {
        // Asked twice: the orderly end is taking too long for the user.
        restoreTerminalFromSignal();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_requested = signal;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_requested = 0;
    for (const int signal : kWatchedSignals) {
        std::signal(signal, onInterrupt);
    }
}

InterruptWatch::~InterruptWatch() {
    for (const int signal : kWatchedSignals) {
        std::signal(signal, SIG_DFL);
    }
}

int InterruptWatch::requested() {
    return g_requested;
}

}  // namespace hosts
