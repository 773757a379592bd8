// The subcommands of `game-installer`, one function each that adds its subcommand to the app,
// and the parts of a subcommand they share. A command ends with the exit code its run gives;
// an exception is printed as "error: <message>" and ends with code 1.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace hosts {

// Adds the subcommand `name`; once its options are parsed, `run` runs it and gives its exit code.
CLI::App* addSubcommand(CLI::App& app, const std::string& name, const std::string& description,
                        std::function<int()> run);
// --package: an installer package directory, which must exist.
CLI::Option* addPackageOption(CLI::App& command, std::string& package, const std::string& help);

// `pack`: builds installer packages from a game description.
void addPackCommand(CLI::App& app);
// `run`: runs the installer app on a package (or the demo game) and a simulated device.
void addRunCommand(CLI::App& app);
// `verify`: checks the game installed on a simulated device, and mends it from a package.
void addVerifyCommand(CLI::App& app);

}  // namespace hosts
