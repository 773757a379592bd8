// The subcommands of `game-installer`, one function each that adds its subcommand to the app.
// A command reports failure by throwing: CLI::RuntimeError(code) ends with that exit code, any
// other exception is printed as "error: <message>" and ends with code 1.
#pragma once

namespace CLI {
class App;
}

namespace hosts {

// `pack`: builds installer packages from a game description.
void addPackCommand(CLI::App& app);
// `run`: runs the installer app on a package (or the demo game) and a simulated device.
void addRunCommand(CLI::App& app);
// `verify`: checks the game installed on a simulated device, and mends it from a package.
void addVerifyCommand(CLI::App& app);

}  // namespace hosts
