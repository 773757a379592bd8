/*
 * Turns a list of arguments into one subcommand run and one process exit code. Each command's work
 * runs inside app.parse, as a CLI11 callback; a non-zero result leaves that callback as a
 * RuntimeError, which runCommandLine turns back into the same code.
 */
#include "hosts/command_line.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <utility>

#include "hosts/cli11.h"
#include "hosts/commands.h"

namespace hosts {

CLI::App* addSubcommand(CLI::App& app, const std::string& name, const std::string& description,
                        std::function<int()> run) {
    CLI::App* command = app.add_subcommand(name, description);
    command->callback([run = std::move(run)] {
        if (const int code = run(); code != exit_code::kDone) {
            throw CLI::RuntimeError(code);
        }
    });
    return command;
}

CLI::Option* addPackageOption(CLI::App& command, std::string& package, const std::string& help) {
    return command.add_option("--package", package, help)->check(CLI::ExistingDirectory);
}

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
    CLI::App app{"Builds and runs installer packages of a game.", "game-installer"};
    app.footer(kExitCodesHelp);
    app.require_subcommand(1);
    addPackCommand(app);
    addRunCommand(app);
    addVerifyCommand(app);
    // CLI11's vector overload of parse takes arguments from the back, so they go in last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::RuntimeError& error) {
        // RuntimeError derives from ParseError, so its handler comes first; otherwise a command's
        // own code 1 would be reported as kUsage.
        return error.get_exit_code();
    } catch (const CLI::ParseError& error) {
        // CLI11 gives each kind of usage error a code of its own; a script needs only one.
        const int code = app.exit(error, out, err);
        return code == 0 ? exit_code::kDone : exit_code::kUsage;
    } catch (const std::exception& error) {
        err << "error: " << error.what() << '\n';
        return exit_code::kFailed;
    }
    return exit_code::kDone;
}

}  // namespace hosts
