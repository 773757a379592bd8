/*
 * Installs a handler through sigaction; while it runs, only its own signal is additionally
 * blocked.
 */
#include "hosts/signal_handler.h"

#include <csignal>

namespace hosts {

void setSignalHandler(int signal, void (*handler)(int)) noexcept {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace hosts
