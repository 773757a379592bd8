// The terminal host's platform seam: whether there is a person at the keyboard, keys read without
// blocking, and the width of the screen. Raw mode is undone however the host ends.
#pragma once

#include <memory>
#include <string>

namespace hosts {

class Terminal {
public:
    // Puts stdin into raw, non-blocking mode when it is a terminal.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // A person can type: stdin is a terminal.
    bool interactive() const { return m_interactive; }
    // Output can be redrawn in place: stdout is a terminal.
    bool live() const { return m_live; }
    // The keys typed since the last call; never waits.
    std::string readKeys();
    // Columns of the output terminal (80 when unknown).
    int columns() const;

private:
    bool m_interactive = false;
    bool m_live = false;
    struct Saved;
    std::unique_ptr<Saved> m_saved;  // set while stdin is in raw mode
};

}  // namespace hosts
