// The terminal front end: prints the title, the message and the screen's changes as they happen,
// keeps a live progress area (the dots line, a bar with the percentage, the byte figures) while
// an install run is under way, its lines broken at words to any width, and reads Enter (press the
// visible button), q and Escape (exit). Without a terminal on stdout it prints plain lines, the
// progress at every tenth.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/renderer.h"
#include "hosts/installer_scene.h"
#include "hosts/terminal.h"

namespace hosts {

class TerminalHost final : public engine::IRenderer {
public:
    TerminalHost(InstallerScene& scene, ITerminal& terminal, std::ostream& out);
    ~TerminalHost() override;

    void processInput(engine::Scene& scene) override;
    void draw(const engine::Scene& scene) override;
    void waitForInput(double seconds) override;

    // Prints a line of the host's own (outside the app's screen), keeping the live area below.
    void note(const std::string& line);
    // Ends the live area, so that what follows starts on a fresh line.
    void finish();

private:
    struct Progress {
        std::string top;
        std::string percentage;
        std::string detail;
        std::string speed;
        float value = 0.0f;
        bool operator==(const Progress&) const = default;
    };
    Progress currentProgress() const;
    void runStarted();
    void runEnded(const Progress& progress);
    void updateHint();
    void printTexts(bool force);
    void printPermanent(const std::string& text);
    void clearLive();
    void drawLive(const Progress& progress);
    void printPlainProgress(const Progress& progress);
    std::string bar(float value, int width) const;
    int liveRows() const;
    std::string hint() const;

    InstallerScene& m_scene;
    ITerminal& m_terminal;
    std::ostream& m_out;
    std::u16string m_title;
    std::u16string m_message;
    std::u16string m_seenTitle;
    std::u16string m_seenMessage;
    double m_changedAt = 0.0;
    std::string m_hint;
    bool m_overlayShown = false;
    Progress m_shownProgress;
    std::vector<int> m_liveWidths;  // the columns of each live line as drawn
    int m_liveColumns = 0;          // the screen's width when they were drawn
    int m_plainDecile = -1;
    std::string m_plainDone;
    std::string m_plainLast;  // the figures of the last plain progress line
};

}  // namespace hosts
