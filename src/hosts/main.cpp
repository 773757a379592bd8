// game-installer: the one executable; each subcommand lives in its own file (commands.h).
#include <exception>
#include <iostream>

#include "hosts/cli11.h"
#include "hosts/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Builds and runs installer packages of a game.", "game-installer"};
    app.require_subcommand(1);
    hosts::addPackCommand(app);
    hosts::addRunCommand(app);
    hosts::addVerifyCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& error) {
        return error.get_exit_code();
    } catch (const CLI::ParseError& error) {
        // --help is a ParseError of code 0; every other one is a usage error.
        return app.exit(error) == 0 ? 0 : 2;
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
