// game-installer: the one executable; the command line lives in command_line.h.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/command_line.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return hosts::runCommandLine(arguments, std::cout, std::cerr);
}
