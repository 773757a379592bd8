/*
 * Damages an installed game in one way at a time and compares the report with the text expected,
 * then runs the verify command as a process and reads its exit status. Files are judged against
 * the frame manifest that the fixture saved, so damage to the manifest is a finding of its own.
 * Each case of the table starts from a fresh set-up, changes the disk, and has the first line of
 * its report compared.
 */
#include <sys/wait.h>

#include <functional>

#include "engine/directory_lock.h"
#include "engine/document_file.h"
#include "engine/frame_checksum.h"
#include "hosts/verify/game_fixture.h"

namespace {

using namespace verify_test;

// A manifest written here without the encoder, so that it can hold what the encoder refuses.
Bytes handMadeManifest(const std::string& name) {
    Bytes b{'G', 'I', 'F', 'M', 1, 0, 0, 0, 1, 0, 0, 0};
    // The length is written as one byte and a zero, so the name must be shorter than 256 bytes.
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    const Bytes sizeAndOneFrame{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), sizeAndOneFrame.begin(), sizeAndOneFrame.end());
    // The checksum covers all the bytes before it and is appended low byte first. Because it
    // matches, the manifest is refused for its name and not for its checksum.
    const std::uint64_t seal = engine::frameChecksum(b);
    for (int i = 0; i < 8; ++i) {
        b.push_back(static_cast<std::uint8_t>(seal >> (8 * i)));
    }
    return b;
}

// `apply` changes the game on disk directly. An empty `line` means that only the start of the
// report is compared.
struct Damage {
    std::string what;
    std::function<void(const fs::path& game)> apply;
    std::string line;  // the report's first line
};

TEST_F(InstalledGame, AnIntactGameIsReportedSo) {
    const hosts::GameCheck result = check();
    EXPECT_TRUE(result.intact());
    // The files hold 327780 + 196608 + 3145728 = 3670116 bytes, which is 3.5 MiB. The manifest and
    // Version.json are not counted.
    EXPECT_EQ(result.report(),
              std::vector<std::string>{"Checked 3 of 3 files, 3.5 MiB: all intact"});
}

TEST_F(InstalledGame, ReportsEachKindOfDamage) {
    const std::string core = "Assets/core";
    const Damage cases[] = {
        {"a flipped byte",
         [&](const fs::path& g) {
             Bytes b = original[core];
             // Byte 131079 lies in the third frame. The report gives that frame's whole range,
             // since a checksum tells which frame is damaged but not which byte.
             b[2 * kFrame + 7] ^= 0x10;
             content_test::writeFile(g / core, b);
         },
         "Assets/core: damaged bytes 131072-196607"},
        {"two neighbouring frames and a far one",
         [&](const fs::path& g) {
             Bytes b = original[core];
             // Frames 0 and 1 touch, so they are reported as one range. The last frame starts at
             // 327680 and holds only the 100 bytes left over.
             b[0] ^= 1;
             b[kFrame] ^= 1;
             b[b.size() - 1] ^= 1;
             content_test::writeFile(g / core, b);
         },
         "Assets/core: damaged bytes 0-131071, 327680-327779"},
        {"cut short", [&](const fs::path& g) { fs::resize_file(g / core, kFrame); },
         "Assets/core: wrong size (65536 bytes, 327780 expected)"},
        {"grown", [&](const fs::path& g) { fs::resize_file(g / core, original[core].size() + 1); },
         "Assets/core: wrong size (327781 bytes, 327780 expected)"},
        {"missing", [&](const fs::path& g) { fs::remove(g / "Game.apk"); }, "Game.apk: missing"},
        {"a directory in its place",
         [&](const fs::path& g) {
             fs::remove(g / core);
             fs::create_directory(g / core);
         },
         "Assets/core: not a file"},
        {"manifest missing", [](const fs::path& g) { fs::remove(g / engine::kManifestFileName); },
         "Frames.manifest: missing"},
        {"manifest damaged",
         [](const fs::path& g) {
             Bytes b = content_test::readFile(g / engine::kManifestFileName);
             // Flipped without writing a new checksum, so the one stored no longer matches.
             b[20] ^= 1;
             content_test::writeFile(g / engine::kManifestFileName, b);
         },
         "Frames.manifest: damaged (its checksum does not match)"},
        {"manifest naming ../x",
         [](const fs::path& g) {
             content_test::writeFile(g / engine::kManifestFileName, handMadeManifest("../x"));
         },
         "Frames.manifest: damaged (a name that is not a file of the game: ../x)"},
        {"manifest huge",
         [](const fs::path& g) {
             fs::resize_file(g / engine::kManifestFileName, engine::kMaxDocumentSize + 1);
         },
         ""},
        {"manifest not one",
         [](const fs::path& g) { content_test::writeFile(g / engine::kManifestFileName, {'{'}); },
         "Frames.manifest: damaged (not a frame manifest)"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh set-up, a case would also report the damage of the cases before it.
        fs::remove_all(dir / "device");
        fs::remove_all(package());
        SetUp();
        c.apply(game());
        const hosts::GameCheck result = check();
        EXPECT_FALSE(result.intact());
        const std::vector<std::string> lines = result.report();
        // This one stops the test when it fails, since lines[0] is read next.
        ASSERT_GE(lines.size(), 2u);
        if (c.line.empty()) {
            EXPECT_TRUE(lines[0].starts_with("Frames.manifest: damaged (")) << lines[0];
        } else {
            EXPECT_EQ(lines[0], c.line);
        }
    }
}

// Both bundles lie below Assets, so reaching them fails because a part of the path is not a
// directory. That counts as unreadable and not as missing.
TEST_F(InstalledGame, AFileWhereItsDirectoryMustBeIsUnreadable) {
    fs::remove_all(game() / "Assets");
    content_test::writeFile(game() / "Assets", {1});
    const std::vector<std::string> lines = check().report();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Assets/core: unreadable (Not a directory)");
}

// The command goes through the shell, so callers must quote their paths. A command ended by a
// signal has no exit status and gives -1, which matches none of the expected codes.
int commandExit(const std::string& arguments) {
    const std::string command =
        std::string(GI_GAME_INSTALLER) + " verify " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Status 0 is an intact game and 1 a damaged one. Status 2 means that nothing could be checked, as
// with a directory that is not there or no arguments. The option takes the device directory, one
// level above the game's own.
TEST_F(InstalledGame, TheCommandExitsWithWhatItFound) {
    EXPECT_EQ(commandExit("--device '" + device().string() + "'"), 0);
    fs::resize_file(game() / "Assets/old", 1);
    EXPECT_EQ(commandExit("--device '" + device().string() + "'"), 1);
    EXPECT_EQ(commandExit("--device '" + (dir / "nowhere").string() + "'"), 2);
    EXPECT_EQ(commandExit(""), 2);
    // The game is still damaged here, yet the status is 2 and not 1: wrong arguments outweigh what
    // a check would find.
    EXPECT_EQ(commandExit("--device '" + device().string() + "' --repair"), 2);
    // Never while an installer holds the game.
    fs::resize_file(game() / "Assets/old", original["Assets/old"].size());
    const auto lock = engine::DirectoryLock::tryAcquire(game());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(commandExit("--device '" + device().string() + "'"), 1);
}

}  // namespace
