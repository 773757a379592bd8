// The command line's exit codes: 2 for every usage error (whatever CLI11 calls it), 0 for help,
// which names the codes, and 1 for a run that the exit control ends mid-install.
#include "hosts/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hosts/app_runner.h"

namespace hosts {
namespace {

int run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = runCommandLine(arguments, out, err);
    if (output != nullptr) {
        *output = out.str() + err.str();
    }
    return code;
}

TEST(CommandLine, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"install"},
        {"run", "--scale", "9"},
        {"run", "--permissions", "sometimes"},
        {"run", "--no-such-option"},
        {"pack"},
        {"pack", "/nonexistent/game.json", "-o", "/tmp"},
    };
    for (const auto& arguments : cases) {
        std::string output;
        EXPECT_EQ(run(arguments, &output), exit_code::kUsage)
            << (arguments.empty() ? "" : arguments[0]) << "\n"
            << output;
    }
}

TEST(CommandLine, HelpNamesTheExitCodes) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"run", "--help"}, {"pack", "--help"}}) {
        std::string help;
        EXPECT_EQ(run(arguments, &help), exit_code::kDone);
        for (const char* part : {"Exit codes:", "1 failed, or cancelled with q, Escape or Exit",
                                 "2 usage error", "130 after Ctrl-C", "143 after SIGTERM"}) {
            EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
        }
    }
}

TEST(CommandLine, QuittingMidInstallFails) {
    EXPECT_EQ(exitCodeOfQuit(0, true), exit_code::kFailed);
    EXPECT_EQ(exitCodeOfQuit(0, false), exit_code::kDone);
}

}  // namespace
}  // namespace hosts
