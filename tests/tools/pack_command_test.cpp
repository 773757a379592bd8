/*
 * Drives the pack command through a real CLI11 app, from an argument list to the exit code and the
 * files on disk. run() builds a fresh app for each call, so no parse state passes from one test to
 * the next, and the tests that need files put them in a ScratchDir.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/content_test_support.h"
#include "hosts/cli11.h"
#include "hosts/commands.h"

namespace {

namespace fs = std::filesystem;
using content_test::ScratchDir;

// Runs the app with the pack command on the arguments; gives the exit code as main would.
int run(std::vector<std::string> arguments, std::string* output = nullptr) {
    CLI::App app{"test", "game-installer"};
    app.require_subcommand(1);
    hosts::addPackCommand(app);
    // CLI11's parse over a vector takes arguments from the back, so they are handed over reversed;
    // in plain order "--help" would be read before "pack".
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Parse errors alone become exit codes here. An exception from the packing itself leaves
        // run(), which the EXPECT_THROW below counts on.
        std::ostringstream out;
        std::ostringstream err;
        // A request for help also arrives as a ParseError, and its exit code is 0.
        int code = app.exit(error, out, err);
        if (output != nullptr) {
            *output = out.str() + err.str();
        }
        return code;
    }
    return 0;
}

TEST(PackCommand, HelpDocumentsTheDescription) {
    std::string help;
    EXPECT_EQ(run({"pack", "--help"}, &help), 0);
    for (const char* text : {"game description", "--output", "--force", "\"packages\"",
                             "\"minVersion\"", "StreamingAssets"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

TEST(PackCommand, NeedsADescriptionAndAnOutput) {
    ScratchDir dir;
    EXPECT_NE(run({"pack"}), 0);
    EXPECT_NE(run({"pack", (dir / "missing.json").string(), "-o", dir.path().string()}), 0);
    // With no arguments, require_subcommand(1) makes the parse fail.
    EXPECT_NE(run({}), 0);
}

TEST(PackCommand, PacksADescription) {
    ScratchDir dir;
    content_test::writeFile(dir / "Game.apk", {1, 2});
    content_test::writeFile(dir / "core", content_test::sampleContent(1000));
    std::string json = R"({"version":"1.0","runtime":"Game.apk","packages":[
        {"name":"Main","bundles":[{"name":"core","version":"1.0","source":"core"}]}]})";
    content_test::writeFile(dir / "game.json", {json.begin(), json.end()});
    EXPECT_EQ(run({"pack", (dir / "game.json").string(), "-o", (dir / "out").string(), "-q"}), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Main" / "StreamingAssets" / "core"));
    // A second run without --force is an error that main reports; the package stays.
    EXPECT_THROW(run({"pack", (dir / "game.json").string(), "-o", (dir / "out").string(), "-q"}),
                 std::exception);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "Main" / "Package.json"));
}

}  // namespace
