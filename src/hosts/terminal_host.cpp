#include "hosts/terminal_host.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string_view>

#include "brisk/text/utf.h"
#include "hosts/word_wrap.h"

namespace hosts {
namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 5;
constexpr double kSettleSeconds = 0.3;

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
    const std::string keys = m_terminal.readKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        if (key == '\n' || key == '\r') {
            if (engine::Button* button = m_scene.pressableButton()) {
                button->click();
            }
        } else if (key == 'q' || key == 'Q') {
            m_scene.app().ExitButton();
        } else if (key == '\x1b') {
            // Escape alone exits; ESC [ or ESC O begins a key's sequence (an arrow), skipped.
            if (i + 1 < keys.size() && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
                i += 2;
                while (i < keys.size() && (keys[i] < '@' || keys[i] > '~')) {
                    ++i;
                }
            } else {
                m_scene.app().ExitButton();
            }
        }
    }
}

void TerminalHost::draw(const engine::Scene& scene) {
    (void)scene;
    if (m_terminal.takeResumed()) {
        // The shell wrote below the live area while the process was stopped: draw it afresh.
        m_liveWidths.clear();
        m_shownProgress = {};
    }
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
        } else if (progress != m_shownProgress || m_terminal.columns() != m_liveColumns) {
            drawLive(progress);
        }
    } else if (m_terminal.live() && !m_hint.empty() && m_liveWidths.empty()) {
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

// A live progress area goes with the run. Plain output keeps the run's last figures as a line
// of their own, before what the run ended with.
void TerminalHost::runEnded(const Progress& progress) {
    clearLive();
    const std::string last = progress.percentage + "  " + oneLine(progress.detail);
    if (!m_terminal.live() && !progress.percentage.empty() && last != m_plainLast) {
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
    const double now = m_scene.scene().scheduler().clock().now();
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
            utf8(m_scene.overlayBottomText().text()), utf8(m_scene.speedText().text()),
            m_scene.progressBar().value()};
}

std::string TerminalHost::hint() const {
    const engine::Button* button = m_scene.pressableButton();
    if (button == &m_scene.installButton()) {
        return "Press Enter to install, q to exit.";
    }
    if (button == &m_scene.requestButton()) {
        return "Press Enter to ask for the permissions again, q to exit.";
    }
    if (m_overlayShown) {
        return "Press q to cancel the installation.";
    }
    return "Press q to exit.";
}

void TerminalHost::note(const std::string& line) {
    printTexts(true);  // the note follows what the screen says
    printPermanent(line);
    m_out.flush();
}

void TerminalHost::finish() {
    printTexts(true);
    clearLive();
    m_out.flush();
}

// A live terminal gets the text broken at words, as it would cut them anywhere.
void TerminalHost::printPermanent(const std::string& text) {
    clearLive();
    m_out << (m_terminal.live() ? wrapLines(text, m_terminal.columns()) : text) << '\n';
    m_shownProgress = {};
}

// Each live row fitted the width it was drawn at. A terminal that reflows its lines when it gets
// narrower (tmux, VTE, kitty) now shows a line that no longer fits on several rows.
int TerminalHost::liveRows() const {
    const int columns = std::max(1, m_terminal.columns());
    int rows = 0;
    for (const int width : m_liveWidths) {
        rows += std::max(1, (width + columns - 1) / columns);
    }
    return rows;
}

void TerminalHost::clearLive() {
    if (!m_liveWidths.empty()) {
        m_out << "\x1b[" << liveRows() << "F\x1b[J";
        m_liveWidths.clear();
    }
}

// Every row fits the width: the bar shrinks, and a line still too long is broken at words. The
// last column stays free, as some terminals wrap once it is written.
void TerminalHost::drawLive(const Progress& progress) {
    clearLive();
    const int columns = m_terminal.columns();
    const auto line = [this, columns](const char* style, const std::string& text) {
        for (const std::string& row : wrapWords(text, columns - 1)) {
            m_out << style << row << (*style != '\0' ? "\x1b[0m" : "") << '\n';
            m_liveWidths.push_back(displayWidth(row));
        }
    };
    if (m_overlayShown) {
        // The percentage says it all when there is no room for a bar beside it.
        const int barWidth = std::min(kBarWidth, columns - 5 - displayWidth(progress.percentage));
        line("\x1b[1;34m", progress.top);
        line("", barWidth >= kNarrowestBar
                     ? bar(progress.value, barWidth) + "  " + progress.percentage
                     : progress.percentage);
        line("", oneLine(progress.detail));
        if (!progress.speed.empty()) {
            line("", progress.speed);
        }
    }
    if (!m_hint.empty()) {
        line("\x1b[2m", m_hint);
    }
    m_liveColumns = columns;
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
    printPermanent(bar(progress.value, kBarWidth) + "  " + m_plainLast +
                   (progress.speed.empty() ? std::string() : "  " + progress.speed));
}

std::string TerminalHost::bar(float value, int width) const {
    const float fraction = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    const int filled = static_cast<int>(std::lround(fraction * static_cast<float>(width)));
    const bool live = m_terminal.live();
    std::string text = "[";
    for (int i = 0; i < width; ++i) {
        text += i < filled ? (live ? "\u2588" : "#") : (live ? "\u2591" : "-");
    }
    return text + "]";
}

}  // namespace hosts
