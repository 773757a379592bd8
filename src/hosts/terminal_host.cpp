#include "hosts/terminal_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>

#include "brisk/text/utf.h"

namespace hosts {
namespace {

constexpr int kBarWidth = 30;
constexpr double kSettleSeconds = 0.3;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string utf8(const std::u16string& text) {
    return brisk::text::toUtf8(text);
}

// The detail text has its byte figures on a second line; the terminal shows them side by side.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// "Done: 1/4" of a detail text "Done: 1/4\n...": the part that changes once per operation.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

TerminalHost::TerminalHost(InstallerScene& scene, ITerminal& terminal, std::ostream& out)
    : m_scene(scene), m_terminal(terminal), m_out(out) {}

TerminalHost::~TerminalHost() {
    finish();
}

void TerminalHost::processInput(engine::Scene& scene) {
    (void)scene;
    for (const char key : m_terminal.readKeys()) {
        if (key == '\n' || key == '\r') {
            if (engine::Button* button = m_scene.pressableButton()) {
                button->click();
            }
        } else if (key == 'q' || key == 'Q') {
            m_scene.app().ExitButton();
        }
    }
}

void TerminalHost::draw(const engine::Scene& scene) {
    (void)scene;
    const bool overlayShown = m_scene.installOverlay().activeInHierarchy();
    const Progress progress = currentProgress();
    if (overlayShown != m_overlayShown) {
        m_overlayShown = overlayShown;
        if (overlayShown) {
            runStarted();
        } else {
            runEnded(progress);
        }
    } else {
        printTexts(false);
    }
    updateHint();
    if (overlayShown) {
        if (!m_terminal.live()) {
            printPlainProgress(progress);
        } else if (progress != m_shownProgress) {
            drawLive(progress);
        }
    } else if (m_terminal.live() && !m_hint.empty() && m_liveLines == 0) {
        drawLive(progress);
    }
    m_out.flush();
}

void TerminalHost::waitForInput(double seconds) {
    m_terminal.waitForKeys(seconds);
}

void TerminalHost::runStarted() {
    printTexts(true);
    if (!m_terminal.live()) {
        printPermanent("Installing");
        m_plainDecile = -1;
        m_plainDone.clear();
    }
}

// The run's last figures stay on screen as a line of their own, before what the run ended with.
void TerminalHost::runEnded(const Progress& progress) {
    clearLive();
    const std::string last = progress.percentage + "  " + oneLine(progress.detail);
    if (!progress.percentage.empty() && last != m_plainLast) {
        printPermanent(last);
    }
    m_shownProgress = {};
    printTexts(true);
}

void TerminalHost::updateHint() {
    const std::string hint = m_terminal.interactive() ? this->hint() : std::string();
    if (hint == m_hint) {
        return;
    }
    m_hint = hint;
    if (!m_terminal.live() && !hint.empty()) {
        printPermanent(hint);
    }
    m_shownProgress = {};  // redraw the live area with the new hint
}

// Title and message are printed once they have stood for a moment, so that texts replaced within
// a few frames (the screen's start-up texts while the permission answer arrives) do not scroll
// past as if they were news.
void TerminalHost::printTexts(bool force) {
    const std::u16string& title = m_scene.title().text();
    const std::u16string& message = m_scene.message().text();
    if (title == m_title && message == m_message) {
        return;
    }
    const double now = secondsNow();
    if (title != m_seenTitle || message != m_seenMessage) {
        m_seenTitle = title;
        m_seenMessage = message;
        m_changedAt = now;
    }
    if (!force && now - m_changedAt < kSettleSeconds) {
        return;
    }
    if (title != m_title) {
        m_title = title;
        const bool live = m_terminal.live();
        printPermanent("\n" + std::string(live ? "\x1b[1m" : "") + "== " + utf8(m_title) +
                       " ==" + (live ? "\x1b[0m" : ""));
    }
    if (message != m_message) {
        m_message = message;
        printPermanent(utf8(m_message) + "\n");
    }
}

TerminalHost::Progress TerminalHost::currentProgress() const {
    return {utf8(m_scene.overlayTopText().text()), utf8(m_scene.progressText().text()),
            utf8(m_scene.overlayBottomText().text()), m_scene.progressBar().value()};
}

std::string TerminalHost::hint() const {
    const engine::Button* button = m_scene.pressableButton();
    if (button == &m_scene.installButton()) {
        return "Press Enter to install, q to exit.";
    }
    if (button == &m_scene.requestButton()) {
        return "Press Enter to ask for the permissions again, q to exit.";
    }
    return "Press q to exit.";
}

void TerminalHost::note(const std::string& line) {
    printPermanent(line);
    m_out.flush();
}

void TerminalHost::finish() {
    printTexts(true);
    clearLive();
    m_out.flush();
}

void TerminalHost::printPermanent(const std::string& text) {
    clearLive();
    m_out << text << '\n';
    m_shownProgress = {};
}

void TerminalHost::clearLive() {
    if (m_liveLines > 0) {
        m_out << "\x1b[" << m_liveLines << "F\x1b[J";
        m_liveLines = 0;
    }
}

void TerminalHost::drawLive(const Progress& progress) {
    clearLive();
    int lines = 0;
    if (m_overlayShown) {
        m_out << "\x1b[1;34m" << progress.top << "\x1b[0m\n";
        m_out << bar(progress.value) << "  " << progress.percentage << '\n';
        m_out << oneLine(progress.detail) << '\n';
        lines += 3;
    }
    if (!m_hint.empty()) {
        m_out << "\x1b[2m" << m_hint << "\x1b[0m\n";
        ++lines;
    }
    m_liveLines = lines;
    m_shownProgress = progress;
}

// Without a live terminal: a line whenever the percentage passes a tenth or an operation ends.
void TerminalHost::printPlainProgress(const Progress& progress) {
    if (progress.percentage.empty()) {
        return;  // the run has not reported yet
    }
    const int decile = static_cast<int>(std::floor(std::clamp(progress.value, 0.0f, 1.0f) * 10.0f));
    const std::string done = firstLine(progress.detail);
    if (decile == m_plainDecile && done == m_plainDone) {
        return;
    }
    m_plainDecile = decile;
    m_plainDone = done;
    m_plainLast = progress.percentage + "  " + oneLine(progress.detail);
    printPermanent(bar(progress.value) + "  " + m_plainLast);
}

std::string TerminalHost::bar(float value) const {
    const float fraction = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
    const bool live = m_terminal.live();
    std::string text = "[";
    for (int i = 0; i < kBarWidth; ++i) {
        text += i < filled ? (live ? "\u2588" : "#") : (live ? "\u2591" : "-");
    }
    return text + "]";
}

}  // namespace hosts
