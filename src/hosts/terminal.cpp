#include "hosts/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>

namespace hosts {
namespace {

// The attributes to put back when a signal ends the process while stdin is raw, so that the
// user's shell does not stay without echo. tcsetattr is async-signal-safe. Ctrl+C and its kin
// end a run in order (InterruptWatch); Ctrl+\ still ends it at once.
termios g_savedAttributes{};
volatile std::sig_atomic_t g_restoreOnSignal = 0;
constexpr std::array<int, 1> kEndingSignals{SIGQUIT};

extern "C" void restoreAndReraise(int signal) {
    restoreTerminalFromSignal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void restoreTerminalFromSignal() noexcept {
    if (g_restoreOnSignal != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedAttributes);
    }
}

struct Terminal::Saved {
    termios attributes{};
    int flags = 0;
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
    // Keys arrive one by one and unechoed; signals (Ctrl+C) keep working.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    saved->flags = fcntl(STDIN_FILENO, F_GETFL);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        m_interactive = false;
        return;
    }
    fcntl(STDIN_FILENO, F_SETFL, saved->flags | O_NONBLOCK);
    g_savedAttributes = saved->attributes;
    g_restoreOnSignal = 1;
    for (const int signal : kEndingSignals) {
        std::signal(signal, restoreAndReraise);
    }
    m_saved = std::move(saved);
}

Terminal::~Terminal() {
    if (m_saved) {
        for (const int signal : kEndingSignals) {
            std::signal(signal, SIG_DFL);
        }
        g_restoreOnSignal = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->attributes);
        fcntl(STDIN_FILENO, F_SETFL, m_saved->flags);
    }
}
std::string Terminal::readKeys() {
    std::string keys;
    if (!m_interactive) {
        return keys;
    }
    std::array<char, 64> buffer{};
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count <= 0) {
            break;
        }
        keys.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return keys;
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
