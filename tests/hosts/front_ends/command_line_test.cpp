// The command line's exit codes: 2 for every usage error (whatever CLI11 calls it), 0 for help,
// which names the codes, and 1 for a run that the exit control ends mid-install.
#include "hosts/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Each command's help names its codes once, in its footer, in the same words for the codes that
// every command shares.
TEST(CommandLine, HelpNamesTheExitCodes) {
    const std::string runCodes = "1 failed, or cancelled with q, Escape or Exit";
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> own;
    } cases[] = {
        {{"--help"}, {runCodes}},
        {{"run", "--help"}, {runCodes}},
        {{"pack", "--help"}, {runCodes}},
        {{"verify", "--help"}, {"0 intact", "1 damaged or missing files"}},
    };
    for (const auto& c : cases) {
        std::string help;
        EXPECT_EQ(run(c.arguments, &help), exit_code::kDone);
        const std::string footer = help.substr(std::min(help.find("Exit code"), help.size()));
        EXPECT_EQ(footer.find("Exit code", 1), std::string::npos) << help;
        std::vector<std::string> parts = {"Exit codes: 0 ", "; 2 usage error; 128+N after signal N",
                                          "130 after Ctrl-C", "143 after SIGTERM"};
        parts.insert(parts.end(), c.own.begin(), c.own.end());
        for (const std::string& part : parts) {
            EXPECT_NE(footer.find(part), std::string::npos) << part << "\n" << help;
        }
    }
}

TEST(CommandLine, QuittingMidInstallFails) {
    EXPECT_EQ(exitCodeOfQuit(0, true), exit_code::kFailed);
    EXPECT_EQ(exitCodeOfQuit(0, false), exit_code::kDone);
}

}  // namespace
}  // namespace hosts
