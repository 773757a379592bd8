// Moving the results into place over an installed game: one failed rename, copy or sync, or an
// Assets directory on another file system, never loses an installed file, and the record lists
// each file at the version it holds. Then the order in which a run makes its results durable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver_fixture.h"
#include "fault_fixture.h"
#include "file_faults.h"
#include "installer/whole_file.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;

// A directory on another file system than the test's, or none when there is no such place.
fs::path otherFileSystem(const fs::path& from) {
    struct stat here {};
    struct stat there {};
    const fs::path shm = "/dev/shm";
    if (::stat(from.c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        return {};
    }
    std::random_device random;
    return shm / ("gi-replace-" + std::to_string(random()) + "-" + std::to_string(random()));
}

class ReplacementTest : public FaultTest {
protected:
    void TearDown() override {
        giFaultDisarm();
        if (!m_elsewhere.empty()) {
            fs::remove_all(m_elsewhere);
        }
        FaultTest::TearDown();
    }

    // Moves the installed Assets to another file system and leaves a link in its place; false
    // when the machine has no other file system at hand.
    bool moveAssetsToAnotherFileSystem() {
        m_elsewhere = otherFileSystem(files());
        if (m_elsewhere.empty()) {
            return false;
        }
        fs::create_directories(m_elsewhere);
        fs::copy(files() / "Assets", m_elsewhere / "Assets", fs::copy_options::recursive);
        fs::remove_all(files() / "Assets");
        fs::create_directory_symlink(m_elsewhere / "Assets", files() / "Assets");
        return true;
    }

    // Every file the record lists holds the content of the version it lists, or of the update's
    // version, which the next run extracts again; the baseline's bundles are all still listed
    // and present.
    void expectRecordMatchesFiles() {
        const auto record = nlohmann::json::parse(readFile(files() / "Version.json"));
        const auto holds = [this](const fs::path& file, const std::string& name,
                                  const std::string& version, const std::string& extension) {
            const std::string content = readFile(file);
            return content == m_sources[name + "-" + version + extension] ||
                   (version == "1.0" && content == m_sources[name + "-1.1" + extension]);
        };
        const std::string version = record["m_version"];
        EXPECT_TRUE(holds(files() / "Game.apk", "runtime", version, ".apk"));
        std::vector<std::string> listed;
        for (const auto& bundle : record["m_bundles"]) {
            const std::string name = bundle["m_name"];
            const std::string bundleVersion = bundle["m_version"];
            listed.push_back(name);
            EXPECT_TRUE(holds(files() / "Assets" / name, name, bundleVersion, ".raw"))
                << name << " holds neither version " << bundleVersion << " nor a newer one";
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"core", "music"}));
        for (const auto& entry : fs::directory_iterator(files() / "Assets")) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path() << " is left behind";
        }
    }

    std::string version(const std::string& bundle) {
        const auto record = nlohmann::json::parse(readFile(files() / "Version.json"));
        for (const auto& entry : record["m_bundles"]) {
            if (entry["m_name"] == bundle) {
                return entry["m_version"];
            }
        }
        return "";
    }

    fs::path m_elsewhere;
};

struct ReplacementCase {
    const char* name;
    bool assetsElsewhere;
    // Arms the fault library for the run: root (relative to the device's files, or to the
    // other file system's Assets), operation number, errno and kinds; no root, no fault.
    const char* faultRoot;
    bool rootElsewhere;
    long at;
    int error;
    const char* kinds;
    // The start of the message, and the versions of core and of the runtime afterwards.
    const char* message;
    const char* core;
    const char* runtime;
    // The write made to fail returns 0, moving nothing, instead of failing with the errno.
    bool writeMovesNothing = false;
    // Only the operations on the root itself count, not those on what lies under it.
    bool rootOnly = false;
};

void PrintTo(const ReplacementCase& param, std::ostream* out) {
    *out << param.name;
}

class ReplacementFaultTest : public ReplacementTest,
                             public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(ReplacementFaultTest, LosesNothing) {
    const auto& param = GetParam();
    const auto update = installBaselineAndPackUpdate(10'000, 60'000, 20'000);
    if (param.assetsElsewhere && !moveAssetsToAnotherFileSystem()) {
        GTEST_SKIP() << "no second file system at hand";
    }
    auto run = session(update);
    run->load();
    if (param.faultRoot != nullptr) {
        const fs::path root =
            (param.rootElsewhere ? m_elsewhere / "Assets" : files()) / param.faultRoot;
        giFaultArm(root.c_str(), param.at, param.error, param.kinds, nullptr);
        if (param.writeMovesNothing) {
            giFaultWritesMoveNothing();
        }
        if (param.rootOnly) {
            giFaultRootOnly();
        }
    }
    run->pressInstall();
    giFaultDisarm();
    EXPECT_EQ(run->message().rfind(param.message, 0), 0u) << run->message();
    run.reset();
    expectRecordMatchesFiles();
    EXPECT_EQ(version("core"), param.core);
    EXPECT_EQ(nlohmann::json::parse(readFile(files() / "Version.json"))["m_version"],
              param.runtime);
    EXPECT_FALSE(fs::exists(files() / "Install"));

    // What the record does not list is extracted again.
    const auto rerun = install(update);
    EXPECT_EQ(rerun->message(), completedText());
    EXPECT_EQ(version("core"), "1.1");
    EXPECT_EQ(readFile(files() / "Assets" / "core"), m_sources["core-1.1.raw"]);
    EXPECT_EQ(readFile(files() / "Game.apk"), m_sources["runtime-1.1.apk"]);
}

constexpr char kFailed[] = "Error:\nUnhandled exception: ";
constexpr char kExtractionFailed[] = "Errors:\n* Extracting bundle '";

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplacementFaultTest,
    ::testing::Values(
        // The runtime is renamed first, then core, then music.
        ReplacementCase{"RenameOverTheRuntimeFails", false, "", false, 1, EIO, "rename", kFailed,
                        "1.0", "1.0"},
        ReplacementCase{"RenameOverABundleFailsWithEIO", false, "", false, 2, EIO, "rename",
                        kFailed, "1.0", "1.1"},
        ReplacementCase{"RenameOverABundleFailsWithENOSPC", false, "", false, 2, ENOSPC, "rename",
                        kFailed, "1.0", "1.1"},
        // Everything is in place, but the new names may not be on disk: not a success, and
        // nothing moved is recorded, as a power loss could still take it back.
        ReplacementCase{"SyncOfAssetsFails", false, "Assets", false, 1, EIO, "sync", kFailed, "1.0",
                        "1.0"},
        // The game directory's own first sync, the one after the moves (beside those of Assets
        // and of the manifest, in no fixed order).
        ReplacementCase{"SyncOfTheGameDirectoryFails", false, "", false, 1, EIO, "sync", kFailed,
                        "1.0", "1.0", false, true},
        ReplacementCase{"AssetsOnAnotherFileSystem", true, nullptr, false, 0, 0, nullptr,
                        "Assets successfully extracted.", "1.1", "1.1"},
        ReplacementCase{"CopyToAnotherFileSystemFails", true, "", true, 1, ENOSPC, "write", kFailed,
                        "1.0", "1.1"},
        // The copy reads the extracted core from Install: nothing of it may reach Assets.
        ReplacementCase{"ReadDuringTheCopyToAnotherFileSystemFails", true, "Install/Assets", false,
                        1, EIO, "read", kFailed, "1.0", "1.1"},
        // The closes of the three extracted files, of Assets and of the game directory after
        // their syncs, and of the files the manifest is made from and written to come first;
        // the tenth is the record's temporary file, whose content may not have reached the
        // disk. The error step then saves the record afresh.
        ReplacementCase{"CloseOfTheRecordsTemporaryFileFails", false, "", false, 10, EIO, "close",
                        kFailed, "1.1", "1.1"},
        // A bundle's first write moves nothing: the retrying loop reports it as failed instead of
        // moving a short file into place.
        ReplacementCase{"ABundlesWriteMovesNothing", false, "Install/Assets", false, 1, EIO,
                        "write", kExtractionFailed, "1.0", "1.0", true}),
    [](const auto& param) { return std::string(param.param.name); });

// A close can be the first to report that the temporary file's content did not reach the disk:
// the record keeps its old content, the error names it, and no temporary file is left.
TEST_F(ReplacementTest, AFailedCloseOfTheTemporaryFileKeepsTheOldRecord) {
    const fs::path record = root() / "record" / "Version.json";
    fs::create_directories(record.parent_path());
    installer::replaceWholeFile(record, "old");
    giFaultArm(record.parent_path().c_str(), 1, EIO, "close", nullptr);
    EXPECT_THROW(installer::replaceWholeFile(record, "new"), std::system_error);
    giFaultDisarm();
    EXPECT_EQ(readFile(record), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(record.parent_path()), {}), 1);
}

// The file calls of a run under `files`, sync and rename only, as "<kind> <relative path>"
// with " FAILED" on the one that failed: those in Install, sorted (the workers make them in any
// order), and the rest in order; every temporary record file is "Version.json.tmp".
struct Steps {
    std::vector<std::string> extracted;
    std::vector<std::string> after;
};

// The order of the last steps of a run, as the file calls show it: the extracted files synced
// (by their workers, in any order), renamed into place, both directories synced while the
// manifest of what moved is written beside it and synced, the manifest renamed, and only then
// the record written beside Version.json, synced and renamed.
class WriteOrderTest : public ReplacementTest {
protected:
    Steps run(long failAt) {
        const auto update = installBaselineAndPackUpdate(10'000, 60'000, 20'000);
        const fs::path trace = root() / "trace";
        auto session = this->session(update);
        session->load();
        giFaultArm(files().c_str(), failAt, EIO, "sync,rename", trace.c_str());
        session->pressInstall();
        giFaultDisarm();
        m_message = session->message();
        std::ifstream lines(trace);
        Steps steps;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string number, kind, path, failed;
            fields >> number >> kind >> path >> failed;
            std::string relative = fs::relative(path, files()).string();
            for (const std::string document : {"Version.json", "Frames.manifest"}) {
                if (relative.starts_with(document + ".tmp.")) {
                    relative = document + ".tmp";
                }
            }
            const std::string step = kind + " " + relative + (failed.empty() ? "" : " " + failed);
            (relative.starts_with("Install/") ? steps.extracted : steps.after).push_back(step);
        }
        std::sort(steps.extracted.begin(), steps.extracted.end());
        return steps;
    }
    // The two directories' syncs and the manifest's from `first` on run side by side, so they
    // may come in any order.
    static void sortSideBySide(std::vector<std::string>& steps, std::size_t first) {
        ASSERT_GE(steps.size(), first + 3);
        const auto begin = steps.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, begin + 3);
    }
    std::string m_message;
};

TEST_F(WriteOrderTest, TheRecordIsWrittenOnlyOnceTheMovedNamesAreOnDisk) {
    Steps steps = run(0);
    ASSERT_EQ(m_message, completedText());
    EXPECT_EQ(steps.extracted,
              (std::vector<std::string>{"sync Install/Assets/core", "sync Install/Assets/music",
                                        "sync Install/Game.apk"}));
    // The record is saved twice (before and after the hand-over); the first save is what follows
    // the moves and the manifest of what they moved.
    steps.after.resize(std::min<std::size_t>(steps.after.size(), 10));
    sortSideBySide(steps.after, 3);
    EXPECT_EQ(steps.after,
              (std::vector<std::string>{"rename Game.apk", "rename Assets/core",
                                        "rename Assets/music", "sync .", "sync Assets",
                                        "sync Frames.manifest.tmp", "rename Frames.manifest",
                                        "sync .", "sync Version.json.tmp", "rename Version.json"}));
}

// A rename that fails (here core's, the fifth call: three syncs in Install, then the runtime's
// rename) still has the directories synced before the error step saves the runtime's version.
TEST_F(WriteOrderTest, AfterAFailedRenameTheMovesMadeAreOnDiskBeforeTheirRecord) {
    Steps steps = run(5);
    EXPECT_EQ(m_message.rfind(kFailed, 0), 0u) << m_message;
    sortSideBySide(steps.after, 2);
    EXPECT_EQ(steps.after,
              (std::vector<std::string>{"rename Game.apk", "rename Assets/core FAILED", "sync .",
                                        "sync Assets", "sync Frames.manifest.tmp",
                                        "rename Frames.manifest", "sync .", "sync Version.json.tmp",
                                        "rename Version.json", "sync ."}));
    EXPECT_EQ(version("core"), "1.0");
    EXPECT_EQ(nlohmann::json::parse(readFile(files() / "Version.json"))["m_version"], "1.1");
}

// A bundle larger than the copy's buffer of 1 MiB arrives whole in an Assets on another file
// system, not only its first chunk.
TEST_F(ReplacementTest, ABundleLargerThanTheCopyBufferArrivesWholeOnAnotherFileSystem) {
    const auto update = installBaselineAndPackUpdate(10'000, 2'500'000, 20'000);
    if (!moveAssetsToAnotherFileSystem()) {
        GTEST_SKIP() << "no second file system at hand";
    }
    auto run = session(update);
    run->load();
    run->pressInstall();
    EXPECT_EQ(run->message(), completedText());
    run.reset();
    expectRecordMatchesFiles();
    EXPECT_EQ(version("core"), "1.1");
}

// The steps of a record replaced whole, as the file calls show them: the temporary file synced,
// renamed over the record, and then its directory synced, without which a power loss may
// forget the rename.
TEST(RecordWriteOrder, TheDirectoryIsSyncedAfterTheRename) {
    const fs::path directory =
        fs::temp_directory_path() / ("gi-record-" + std::to_string(::getpid()));
    fs::create_directories(directory / "game");
    const fs::path trace = directory / "trace";
    giFaultArm((directory / "game").c_str(), 0, 0, "sync,rename", trace.c_str());
    replaceWholeFile(directory / "game" / "Version.json", "{}");
    giFaultDisarm();
    std::ifstream lines(trace);
    std::vector<std::string> steps;
    for (std::string number, kind, path; lines >> number >> kind >> path;) {
        std::string relative = fs::relative(path, directory / "game").string();
        if (relative.starts_with("Version.json.tmp.")) {
            relative = "Version.json.tmp";
        }
        steps.push_back(kind + " " + relative);
    }
    fs::remove_all(directory);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"sync Version.json.tmp", "rename Version.json", "sync ."}));
}

}  // namespace
}  // namespace installer::testing
