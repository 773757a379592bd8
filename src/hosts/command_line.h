// The `game-installer` command line: its subcommands, what --help says about exit codes, and the
// exit code of every way a command ends.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hosts {

// The exit codes every command ends with, as --help states them.
namespace exit_code {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // also a run cancelled with q, Escape or Exit
inline constexpr int kUsage = 2;
}  // namespace exit_code

// The exit codes in words, for the footer of each command's --help.
inline constexpr char kExitCodesHelp[] =
    "Exit codes: 0 done (run: the game is complete, or this package is installed and names the "
    "packages still needed); 1 failed, or cancelled with q, Escape or Exit; 2 usage error; "
    "128+N after signal N (130 after Ctrl-C, 143 after SIGTERM).";

// Parses `arguments` (without the program's name) and runs the command they name; gives the
// process exit code. Help and usage errors are written to `out` and `err`.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace hosts
