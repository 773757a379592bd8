// Malformed installed-game records: a Version.json or a version.dat that cannot be read as a
// record. The start-up logs it and counts nothing as installed, touches no file, and the next
// install writes a sound record.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "driver_fixture.h"
#include "fault_fixture.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

struct RecordFault {
    const char* name;
    std::string content;
};

// The whole game 1.1, nothing counted as installed.
constexpr char kWholeGame[] = "1.75MB";

class VersionJsonFaultTest : public FaultTest, public ::testing::WithParamInterface<RecordFault> {};

TEST_P(VersionJsonFaultTest, CountsAsNoRecordAndIsReplacedByTheNextInstall) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 235'000);
    writeFile(files() / "Assets" / "version.dat", "core 1.0\nmusic 1.0\n");
    writeFile(files() / "Version.json", GetParam().content);
    const Tree before = filesTree();

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(), readyText(kWholeGame)) << "nothing counts as installed";
    EXPECT_EQ(run->state(), "ReadyToInstall");
    EXPECT_FALSE(run->logRecords().empty());
    EXPECT_EQ(filesTree(), before) << "the start-up writes nothing";

    run->pressInstall();
    EXPECT_EQ(run->message(), completedText());
    run.reset();
    EXPECT_EQ(readFile(files() / "Version.json"),
              R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
              R"({"m_version":"1.1","m_name":"music"}],"m_installing":false})");
    EXPECT_FALSE(fs::exists(files() / "Assets" / "version.dat"));
    EXPECT_EQ(readFile(files() / "Assets" / "core"), m_sources["core-1.1.raw"]);
    EXPECT_FALSE(fs::exists(files() / "Install"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VersionJsonFaultTest,
    ::testing::Values(RecordFault{"Empty", ""}, RecordFault{"NotJson", "{broken"},
                      RecordFault{"CutShort", R"({"m_version":"1.0","m_bundles":[{"m_vers)"},
                      RecordFault{"Binary", std::string("\xff\xfe\x00\xd8\x01", 5)},
                      RecordFault{"BundlesOfTheWrongKind",
                                  R"({"m_version":"1.0","m_bundles":"core","m_installing":1})"}),
    [](const auto& param) { return std::string(param.param.name); });

class VersionDatFaultTest : public FaultTest, public ::testing::WithParamInterface<RecordFault> {};

// The legacy reader skips what it cannot read; a file of nothing readable records no bundle.
TEST_P(VersionDatFaultTest, RecordsNothingAndIsReplacedByTheNextInstall) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 235'000);
    fs::remove(files() / "Version.json");
    writeFile(files() / "Assets" / "version.dat", GetParam().content);
    const Tree before = filesTree();

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(), readyText(kWholeGame));
    EXPECT_EQ(filesTree(), before);

    run->pressInstall();
    EXPECT_EQ(run->message(), completedText());
    run.reset();
    EXPECT_EQ(readFile(files() / "Version.json"),
              R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
              R"({"m_version":"1.1","m_name":"music"}],"m_installing":false})");
    EXPECT_FALSE(fs::exists(files() / "Assets" / "version.dat"));
    EXPECT_FALSE(fs::exists(files() / "Install"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VersionDatFaultTest,
    ::testing::Values(RecordFault{"Empty", ""},
                      RecordFault{"Binary", std::string("\xff\xfe\x00\x01\x80\r\n\x7f\x00", 9)},
                      RecordFault{"NamesWithoutVersions", "core\nmusic   \n#core 1.0\n\\\n"},
                      RecordFault{"OnlyBrokenLines", "\xc3\x28 1.0\n= 1.0\n\t\t\n\\"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace installer::testing
