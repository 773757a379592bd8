// The `game-installer` command line: its subcommands, what --help says about exit codes, and the
// exit code of every way a command ends.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

// The exit codes every command ends with, as --help states them.
namespace exit_code {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // also a run cancelled with q, Escape or Exit
inline constexpr int kUsage = 2;
}  // namespace exit_code

// The exit codes in words, for the footer of each command's --help: what 0 and 1 mean for the
// command, then the codes that every command shares, in the same words everywhere.
std::string exitCodesHelp(std::string_view done, std::string_view failed);
// The footer of the app's own help and of the commands that run or pack the game.
std::string exitCodesHelp();

// Parses `arguments` (without the program's name) and runs the command they name; gives the
// process exit code. Help and usage errors are written to `out` and `err`.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace hosts
