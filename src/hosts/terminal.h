// The terminal host's platform seam: whether there is a person at the keyboard, keys read without
// blocking, and the width of the screen. Raw mode is undone however the host ends.
#pragma once

#include <memory>
#include <string>

namespace hosts {

// What the terminal host needs of its terminal.
class ITerminal {
public:
    virtual ~ITerminal() = default;
    // A person can type.
    virtual bool interactive() const = 0;
    // Output can be redrawn in place.
    virtual bool live() const = 0;
    // The width of the screen in columns, as it is now (a resize changes it).
    virtual int columns() const = 0;
    // The keys typed since the last call; never waits.
    virtual std::string readKeys() = 0;
    // Waits up to `seconds`, returning early when a key is typed.
    virtual void waitForKeys(double seconds) = 0;
    // True once after the process was stopped (Ctrl-Z) and continued: what was drawn in place
    // is gone under the shell's lines and must be drawn afresh.
    virtual bool takeResumed() { return false; }
};

// The process's own terminal: stdin and stdout. Ctrl-Z gives the terminal back as it was before
// the process stops, and the raw mode is set again when it continues (fg).
class Terminal final : public ITerminal {
public:
    // Puts stdin into raw, non-blocking mode when it is a terminal.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // stdin is a terminal.
    bool interactive() const override { return m_interactive; }
    // stdout is a terminal.
    bool live() const override { return m_live; }
    // From the terminal on stdout; 80 when it does not say.
    int columns() const override;
    std::string readKeys() override;
    void waitForKeys(double seconds) override;
    bool takeResumed() override;

private:
    bool m_interactive = false;
    bool m_live = false;
    struct Saved;
    std::unique_ptr<Saved> m_saved;  // set while stdin is in raw mode
};

// Puts back the attributes that a Terminal changed, from a signal handler that is about to end
// the process (async-signal-safe); nothing when no Terminal holds stdin in raw mode.
void restoreTerminalFromSignal() noexcept;

}  // namespace hosts
