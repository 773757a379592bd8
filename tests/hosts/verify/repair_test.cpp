/*
 * Runs repairs on a game and a package made on disk, then compares the returned lines and the
 * bytes left behind. The first test damages a file, lets the check find it, hands that result to
 * the repair and checks again. The others leave the package unable to help and expect a line that
 * says why. The fixture is set up before each test, and the first test repeats the set-up for each
 * case.
 */
#include <sys/stat.h>

#include <functional>

#include "engine/desktop/delta_packer.h"
#include "hosts/game_repair.h"
#include "hosts/verify/game_fixture.h"

namespace {

using namespace verify_test;

struct Repair {
    std::string what;
    // Changes a copy of the files in memory; the test then writes to disk just the entries that
    // differ.
    std::function<void(std::map<std::string, Bytes>& files)> damage;
    std::string line;  // what the repair says of the file
};

std::timespec modified(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

TEST_F(InstalledGame, MendsWhatThePackageCarriesAndTouchesNothingElse) {
    // Only the first case is mended by frame: byte 65537 lies in the second frame of 65536 bytes,
    // so one frame is counted.
    const Repair cases[] = {
        {"a flipped byte of a checksummed bundle",
         [](auto& f) { f["Assets/core"][kFrame + 1] ^= 1; }, "Assets/core: 1 damaged frame mended"},
        {"a bundle cut short", [](auto& f) { f["Assets/core"].resize(10); },
         "Assets/core: mended whole"},
        {"a bundle of the fixed-size format", [](auto& f) { f["Assets/old"][5] ^= 1; },
         "Assets/old: mended whole"},
        {"the runtime", [](auto& f) { f["Game.apk"][5] ^= 1; }, "Game.apk: mended whole"},
    };
    for (const Repair& c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are removed before the set-up writes them and `original` again, so no damage
        // is carried into the next case.
        fs::remove_all(dir / "device");
        fs::remove_all(package());
        SetUp();
        std::map<std::string, Bytes> files = original;
        c.damage(files);
        for (const auto& [name, bytes] : files) {
            if (bytes != original[name]) {
                content_test::writeFile(game() / name, bytes);
            }
        }
        // A file that this case leaves alone. Its modification time shows whether the repair
        // rewrote it, which equal bytes could not show.
        const fs::path intact = game() / (c.what == "the runtime" ? "Assets/core" : "Game.apk");
        const std::timespec before = modified(intact);
        const Bytes record = content_test::readFile(game() / "Version.json");
        const std::vector<std::string> lines = hosts::repairGame(game(), check(), package());
        // One line in all: files found intact add none.
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_TRUE(check().intact());
        for (const auto& [name, bytes] : original) {
            EXPECT_EQ(content_test::readFile(game() / name), bytes) << name;
        }
        EXPECT_EQ(modified(intact).tv_nsec, before.tv_nsec);
        EXPECT_EQ(content_test::readFile(game() / "Version.json"), record);
    }
}

TEST_F(InstalledGame, NamesThePackagesThatCarryWhatThisOneDoesNot) {
    // With core gone from both sides, the repair can only name who carries it. Main comes from the
    // package description, which lists core under it, while Extras lists only extra.
    fs::remove(package() / "StreamingAssets" / "core");
    fs::remove(game() / "Assets" / "core");
    EXPECT_EQ(hosts::repairGame(game(), check(), package()),
              std::vector<std::string>{"Assets/core: not in this package; carried by: Main"});
}

// A delta gives its file only over its base, which a damaged file no longer is.
TEST_F(InstalledGame, NeverMendsFromADelta) {
    content_test::writeFile(dir / "base", content_test::sampleContent(5 * kFrame + 100, 98));
    // Packed while core is still intact, because the delta's target is read from the game
    // directory. The delta takes the place of the package's full copy.
    engine::desktop::packDelta(dir / "base", game() / "Assets/core",
                               package() / "StreamingAssets" / "core");
    Bytes damaged = original["Assets/core"];
    damaged[3] ^= 1;
    content_test::writeFile(game() / "Assets/core", damaged);
    EXPECT_EQ(hosts::repairGame(game(), check(), package()),
              std::vector<std::string>{"Assets/core: this package carries only a delta of it, "
                                       "which mends nothing; carried in full by: Main"});
    EXPECT_EQ(content_test::readFile(game() / "Assets/core"), damaged);
}

TEST_F(InstalledGame, NeverMendsFromOtherContent) {
    // The same length as core, 327780 bytes, so only the content can tell the two apart.
    content_test::writeFile(dir / "other", content_test::sampleContent(5 * kFrame + 100, 99));
    engine::desktop::packBundle(dir / "other", package() / "StreamingAssets" / "core",
                                {.workers = 1, .frameSize = kFrame});
    Bytes damaged = original["Assets/core"];
    damaged[3] ^= 1;
    content_test::writeFile(game() / "Assets/core", damaged);
    EXPECT_EQ(hosts::repairGame(game(), check(), package()),
              std::vector<std::string>{"Assets/core: this package carries other content"});
    // A refused repair leaves even the damaged bytes as they were.
    EXPECT_EQ(content_test::readFile(game() / "Assets/core"), damaged);
}

}  // namespace
