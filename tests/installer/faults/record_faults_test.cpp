// Installed-game records that are no record: a Version.json or a version.dat that is read but
// malformed (logged, nothing counts as installed, the next install writes a sound record), or
// one that cannot be read at all (the start-up stops before anything is written).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver_fixture.h"
#include "engine/document_file.h"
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

// A malformed record, read and counted as none.
class MalformedRecordTest : public FaultTest, public ::testing::WithParamInterface<RecordFault> {
protected:
    // Install completes the game and records it whole, in Version.json alone, with nothing left
    // in Install.
    void expectInstallWritesASoundRecord(std::unique_ptr<Session> run) {
        run->pressInstall();
        EXPECT_EQ(run->message(), completedText());
        run.reset();
        EXPECT_EQ(readFile(files() / "Version.json"),
                  R"({"m_version":"1.1","m_bundles":[{"m_version":"1.1","m_name":"core"},)"
                  R"({"m_version":"1.1","m_name":"music"}],"m_installing":false})");
        EXPECT_FALSE(fs::exists(files() / "Assets" / "version.dat"));
        EXPECT_FALSE(fs::exists(files() / "Install"));
    }
};

class VersionJsonFaultTest : public MalformedRecordTest {};

TEST_P(VersionJsonFaultTest, CountsAsNoRecord) {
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

    expectInstallWritesASoundRecord(std::move(run));
    EXPECT_EQ(readFile(files() / "Assets" / "core"), m_sources["core-1.1.raw"]);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VersionJsonFaultTest,
    ::testing::Values(RecordFault{"Empty", ""}, RecordFault{"NotJson", "{broken"},
                      RecordFault{"CutShort", R"({"m_version":"1.0","m_bundles":[{"m_vers)"},
                      RecordFault{"Binary", std::string("\xff\xfe\x00\xd8\x01", 5)},
                      RecordFault{"BundlesOfTheWrongKind",
                                  R"({"m_version":"1.0","m_bundles":"core","m_installing":1})"},
                      RecordFault{"NestedTooDeep", R"({"m_bundles":[],"x":)" +
                                                       std::string(100'000, '[') +
                                                       std::string(100'000, ']') + "}"}),
    [](const auto& param) { return std::string(param.param.name); });

struct ReadError {
    const char* name;
    const char* record;  // in the game directory
};

class RecordReadErrorTest : public FaultTest, public ::testing::WithParamInterface<ReadError> {};

// A record that is there but cannot be read may list bundles that are installed; counting it as
// none would drop them at the next save. The start-up stops and says why, and nothing is written.
// The I/O error is real: reading /proc/self/mem at its start fails with EIO.
TEST_P(RecordReadErrorTest, StopsTheStartUpAndWritesNothing) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 235'000);
    const fs::path record = files() / GetParam().record;
    fs::remove(files() / "Version.json");
    fs::create_symlink("/proc/self/mem", record);

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(), "Error:\nThe installation record " + record.string() +
                                  " could not be read: Input/output error");
    EXPECT_EQ(run->state(), "Information");
    run->pressInstall();
    EXPECT_EQ(run->state(), "Information") << "Install is not offered";
    run.reset();
    EXPECT_EQ(fs::read_symlink(record), "/proc/self/mem");
    EXPECT_EQ(fs::exists(fs::symlink_status(files() / "Version.json")),
              record.filename() == "Version.json");
    EXPECT_EQ(readFile(files() / "Assets" / "core"), m_sources["core-1.0.raw"]);
    EXPECT_FALSE(fs::exists(files() / "Install"));
}

// A permission error, in a child process that runs as an unprivileged user (root reads any file).
TEST_F(RecordReadErrorTest, ARecordWithoutReadPermissionStopsTheStartUp) {
    const auto update = installBaselineAndPackUpdate(10'000, 20'000, 30'000);
    const std::string record = readFile(files() / "Version.json");
    fs::permissions(files() / "Version.json", fs::perms::none);
    PausingChild child([&](const Pause&) {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            throw std::runtime_error("cannot run as an unprivileged user");
        }
        auto run = session(update);
        run->load();
        return std::vector<std::string>{run->message(), run->state()};
    });
    const ChildResult result = child.finish();
    ASSERT_EQ(result.exitCode, 0) << result.failure;
    EXPECT_EQ(result.lines, (std::vector<std::string>{"Error:\nThe installation record " +
                                                          (files() / "Version.json").string() +
                                                          " could not be read: Permission denied",
                                                      "Information"}));
    EXPECT_EQ(readFile(files() / "Version.json"), record);
}

// A record beyond the size a document may have is read no further, but it may still be a record
// of installed bundles padded out: the start-up stops as for an unreadable one.
TEST_F(RecordReadErrorTest, ARecordLargerThanADocumentMayBeStopsTheStartUp) {
    const auto update = installBaselineAndPackUpdate(10'000, 20'000, 30'000);
    const std::string record =
        readFile(files() / "Version.json") + std::string(engine::kMaxDocumentSize, ' ');
    writeFile(files() / "Version.json", record);

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(), "Error:\nThe installation record " +
                                  (files() / "Version.json").string() +
                                  " could not be read: it is larger than the 33554432 bytes a "
                                  "record may have");
    EXPECT_EQ(run->state(), "Information");
    run->pressInstall();
    run.reset();
    EXPECT_TRUE(readFile(files() / "Version.json") == record) << "the record is not replaced";
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordReadErrorTest,
                         ::testing::Values(ReadError{"VersionJson", "Version.json"},
                                           ReadError{"LegacyVersionDat", "Assets/version.dat"}),
                         [](const auto& param) { return std::string(param.param.name); });

class VersionDatFaultTest : public MalformedRecordTest {};

// The legacy reader skips what it cannot read; a file of nothing readable records no bundle.
TEST_P(VersionDatFaultTest, RecordsNothing) {
    const auto update = installBaselineAndPackUpdate(100'000, 1'500'000, 235'000);
    fs::remove(files() / "Version.json");
    writeFile(files() / "Assets" / "version.dat", GetParam().content);
    const Tree before = filesTree();

    auto run = session(update);
    run->load();
    EXPECT_EQ(run->message(), readyText(kWholeGame));
    EXPECT_EQ(filesTree(), before);

    expectInstallWritesASoundRecord(std::move(run));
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
