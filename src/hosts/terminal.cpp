#include "hosts/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>

#include "hosts/signal_handler.h"

namespace hosts {
namespace {

// The attributes to put back when the process stops or a signal ends it while stdin is raw, so
// that the user's shell does not stay without echo, and the raw ones to set again when it
// continues. tcsetattr is async-signal-safe. Ctrl-C, Ctrl-\ and their kin end a run in order
// (InterruptWatch).
termios g_savedAttributes{};
termios g_rawAttributes{};
// The handlers may run on any thread (a worker's, the JVM's), so the flags are atomics, lock-free
// and so safe in a handler: the release store of g_restoreOnSignal publishes the attributes above
// to the handlers' acquire loads, which on a weakly ordered processor could otherwise see the flag
// before them. g_resumed carries nothing but itself: relaxed is enough.
std::atomic<bool> g_restoreOnSignal{false};
std::atomic<bool> g_resumed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Ctrl-Z: the terminal as the shell gave it, then the stop itself, which is held until this
// handler returns unless it is unblocked here.
extern "C" void onStop(int signal) {
    const int savedErrno = errno;
    restoreTerminalFromSignal();
    setSignalHandler(signal, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(signal);
    // Continued: fg may have come from a shell that set its own terminal modes meanwhile.
    setSignalHandler(signal, onStop);
    errno = savedErrno;
}

extern "C" void onContinue(int /*signal*/) {
    const int savedErrno = errno;
    if (g_restoreOnSignal.load(std::memory_order_acquire)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_rawAttributes);
        g_resumed.store(true, std::memory_order_relaxed);
    }
    errno = savedErrno;
}

}  // namespace

void restoreTerminalFromSignal() noexcept {
    if (g_restoreOnSignal.load(std::memory_order_acquire)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedAttributes);
    }
}

struct Terminal::Saved {
    termios attributes{};
};

Terminal::Terminal()
    : m_interactive(isatty(STDIN_FILENO) == 1), m_live(isatty(STDOUT_FILENO) == 1) {
    if (!m_interactive) {
        return;
    }
    auto saved = std::make_unique<Saved>();
    if (tcgetattr(STDIN_FILENO, &saved->attributes) != 0) {
        m_interactive = false;
        return;
    }
    termios raw = saved->attributes;
    // Keys arrive one by one and unechoed; signals (Ctrl+C) keep working. A read returns at once
    // (VMIN 0), so the descriptor stays blocking: stdout shares its open terminal, and a
    // non-blocking one would drop output that a slow reader cannot take at once.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        m_interactive = false;
        return;
    }
    g_savedAttributes = saved->attributes;
    g_rawAttributes = raw;
    g_resumed.store(false, std::memory_order_relaxed);
    g_restoreOnSignal.store(true, std::memory_order_release);
    setSignalHandler(SIGTSTP, onStop);
    setSignalHandler(SIGCONT, onContinue);
    m_saved = std::move(saved);
}

Terminal::~Terminal() {
    if (m_saved) {
        setSignalHandler(SIGTSTP, SIG_DFL);
        setSignalHandler(SIGCONT, SIG_DFL);
        g_restoreOnSignal.store(false, std::memory_order_relaxed);
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->attributes);
    }
}
// Reads only what poll says is there, so that a terminal a shell set back to line mode while the
// process was stopped cannot hold the frame loop in read().
std::string Terminal::readKeys() {
    std::string keys;
    if (!m_interactive) {
        return keys;
    }
    std::array<char, 64> buffer{};
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) != 1 || (input.revents & POLLIN) == 0) {
            break;
        }
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count <= 0) {
            break;
        }
        keys.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return keys;
}

bool Terminal::takeResumed() {
    const bool resumed = g_resumed.exchange(false, std::memory_order_relaxed);
    return m_saved && resumed;
}

int Terminal::columns() const {
    winsize size{};
    if (m_live && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void Terminal::waitForKeys(double seconds, int wake) {
    // Without a person at the keyboard only the wake is watched.
    std::array<pollfd, 2> watched{pollfd{wake, POLLIN, 0}, pollfd{STDIN_FILENO, POLLIN, 0}};
    poll(watched.data(), m_interactive ? 2 : 1, static_cast<int>(std::ceil(seconds * 1000.0)));
}

}  // namespace hosts
