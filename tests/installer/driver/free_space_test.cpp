// The free-space check: every file in whole blocks of the file system it lands on, and each
// target file system measured for what lands there.
#include "installer/free_space.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "installer/resumable_extraction.h"

namespace installer {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct ShortageCase {
    const char* name;
    FileSystemSpace game;
    FileSystemSpace assets;
    std::vector<std::uint64_t> extracted;
    std::vector<std::uint64_t> bundles;
    std::optional<SpaceShortage> expected;
    std::vector<std::uint64_t> kept = {};  // what each bundle's kept file takes
};

// The figures are worked out by hand, block by block, not by the formula under test.
const ShortageCase kCases[] = {
    // 40 files of 3565 bytes are 139.26 KiB, but take 40 pages of 4 KiB: more than a 144 KiB
    // file system has.
    {"WholePagesOnATinyFileSystem",
     {1, 4096, 147'456},
     {1, 4096, 147'456},
     std::vector<std::uint64_t>(40, 3565),
     {},
     SpaceShortage{163'840, 147'456}},
    // In blocks of 512 bytes the same files take 40 x 3584 bytes, which fit.
    {"SmallBlocksFit",
     {1, 512, 147'456},
     {1, 512, 147'456},
     std::vector<std::uint64_t>(40, 3565),
     {},
     std::nullopt},
    {"AnEmptyFileTakesNoBlock", {1, 4096, 4096}, {1, 4096, 4096}, {0, 4096, 0}, {}, std::nullopt},
    {"OneByteMoreTakesABlockMore",
     {1, 4096, 4096},
     {1, 4096, 4096},
     {4097},
     {},
     SpaceShortage{8192, 4096}},
    // Assets on the game directory's file system: the bundles are renamed there, counted once.
    {"AssetsOnTheSameFileSystem",
     {1, 4096, 20'000},
     {1, 4096, 20'000},
     {4000, 4000, 4000},
     {4000, 4000, 4000},
     std::nullopt},
    // Assets elsewhere: the bundles are copied there and must fit there too.
    {"AssetsElsewhereWithoutRoom",
     {1, 4096, 1'000'000},
     {2, 1024, 8000},
     {100, 4000, 4000},
     {4000, 4000},
     SpaceShortage{8192, 8000}},
    {"AssetsElsewhereWithRoom",
     {1, 4096, 1'000'000},
     {2, 1024, 8192},
     {100, 4000, 4000},
     {4000, 4000},
     std::nullopt},
    // Exactly enough is enough: two pages needed, one byte less, just that, one byte more.
    {"OneByteShort", {1, 4096, 8191}, {1, 4096, 8191}, {4096, 4096}, {}, SpaceShortage{8192, 8191}},
    {"ExactlyEnough", {1, 4096, 8192}, {1, 4096, 8192}, {4096, 4096}, {}, std::nullopt},
    {"OneByteSpare", {1, 4096, 8193}, {1, 4096, 8193}, {4096, 4096}, {}, std::nullopt},
    // A declared size near 2^64 saturates instead of wrapping to something small.
    {"SizesNear2To64",
     {1, 4096, kMax - 1},
     {1, 4096, kMax - 1},
     {kMax, 1},
     {},
     SpaceShortage{kMax, kMax - 1}},
    // A resumed bundle's kept file is overwritten in place: of its 4 pages, 3 are there already,
    // so with the record's page it needs 2 more, which a nearly full file system has.
    {"AResumeNeedsOnlyWhatItsKeptFileLacks",
     {1, 4096, 8192},
     {1, 4096, 8192},
     {16'384, 100},
     {16'384},
     std::nullopt,
     {12'288}},
    // A leftover longer than its bundle is cut to the bundle's size: it gives back its bundle's
    // page, not more, and the runtime's page does not fit in 4095 bytes.
    {"AKeptFileCountsUpToItsBundle",
     {1, 4096, 4095},
     {1, 4096, 4095},
     {4096, 4096},
     {4096},
     SpaceShortage{4096, 4095},
     {1'000'000}},
    // Assets elsewhere: the copy there is new room, whatever Install keeps.
    {"AKeptFileLeavesTheCopyToAssetsElsewhere",
     {1, 4096, 1'000'000},
     {2, 1024, 4000},
     {4000},
     {4000},
     SpaceShortage{4096, 4000},
     {4096}},
};

void PrintTo(const ShortageCase& param, std::ostream* out) {
    *out << param.name;
}

class FreeSpaceCheckTest : public ::testing::TestWithParam<ShortageCase> {};

TEST_P(FreeSpaceCheckTest, FindsTheFileSystemWithoutRoom) {
    const auto& param = GetParam();
    const auto shortage =
        findShortage(param.game, param.assets, param.extracted, param.bundles, param.kept);
    ASSERT_EQ(shortage.has_value(), param.expected.has_value());
    if (shortage) {
        EXPECT_EQ(shortage->needed, param.expected->needed);
        EXPECT_EQ(shortage->available, param.expected->available);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSpaceCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FreeSpaceQueryTest, AsksTheFileSystemOfTheDirectory) {
    const FileSystemSpace space = fileSystemSpace(".");
    EXPECT_GE(space.blockSize, 1u);
    EXPECT_EQ(space.available % space.blockSize, 0u);
    EXPECT_THROW(fileSystemSpace("/no/such/directory/here"), std::system_error);
}

// What a kept file takes is its blocks, not its size: a file of holes takes (next to) nothing,
// and what is not a regular file takes none of its bundle's room.
TEST(FreeSpaceQueryTest, AKeptFileTakesItsAllocatedBlocks) {
    const std::filesystem::path install =
        std::filesystem::temp_directory_path() / ("free-space-test-" + std::to_string(::getpid()));
    const std::filesystem::path assets = install / "Assets";
    std::filesystem::create_directories(assets / "directory");
    std::ofstream(assets / "written", std::ios::binary) << std::string(100'000, 'x');
    std::ofstream(assets / "holes", std::ios::binary).close();
    std::filesystem::resize_file(assets / "holes", 100'000'000);
    std::filesystem::create_symlink(assets / "written", assets / "link");

    const std::vector<std::uint64_t> space =
        keptSpace(install, {u"written", u"holes", u"directory", u"link", u"missing"});
    ASSERT_EQ(space.size(), 5u);
    EXPECT_GE(space[0], 100'000u);
    EXPECT_LT(space[1], 100'000u);
    EXPECT_EQ(space[2], 0u);
    EXPECT_EQ(space[3], 0u);
    EXPECT_EQ(space[4], 0u);
    std::filesystem::remove_all(install);
}

}  // namespace
}  // namespace installer
