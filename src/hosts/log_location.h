// Where a run's log goes when --log does not say: the user's state directory, one file per
// device (a kept --device) or per run (a temporary device), so that no run's lines mix with
// another's.
#pragma once

#include <filesystem>

namespace hosts {

// $XDG_STATE_HOME/game-installer when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/game-installer; the temporary directory's game-installer when neither says.
std::filesystem::path logDirectory();

// In logDirectory(): "<device's name>-<8 hex digits of its absolute path>.log" for a kept
// device, so that two devices of the same name keep apart; "<name>.log" for a temporary device,
// whose name is already unique.
std::filesystem::path defaultLogFile(const std::filesystem::path& deviceDir, bool temporaryDevice);

// The rule above in words, for --help.
inline constexpr char kDefaultLogHelp[] =
    "default: $XDG_STATE_HOME/game-installer/ (else ~/.local/state/game-installer/), one file "
    "per device: DEVICE-HASH.log for --device DEVICE, game-installer-XXXXXX.log for a "
    "temporary device";

}  // namespace hosts
