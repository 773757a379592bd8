// A save that fails leaves the previous Version.json byte for byte, removes its temporary file,
// reports the error, and keeps version.dat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/clock.h"
#include "engine/scheduler.h"
#include "installer/installer_state.h"
#include "state_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

class SaveFailureTest : public test::StateFixture {
protected:
    // A previous record, a legacy file and enough installed bundles that the new document is
    // much larger than the old one.
    void SetUp() override {
        StateFixture::SetUp();
        m_previous = R"({"m_version":"1","m_bundles":[],"m_installing":false})";
        writeRecord(m_previous);
        writeLegacy("core 1\n");
        std::vector<BundleInfo> bundles;
        for (int index = 0; index < 2000; ++index) {
            bundles.emplace_back(u"bundle" + brisk::text::fromUtf8(std::to_string(index)), u"1.0",
                                 u"1.0", 1);
        }
        setDescription(InstallerInfo(u"2", PackageInfo(u"P", bundles, PackageType::Installer), 0,
                                     {PackageInfo(u"P", bundles, PackageType::Installer)}));
        InstallerState::Load();
        for (const std::u16string& name : InstallerState::ExtractBundles()) {
            InstallerState::UpdateBundleVersion(name);
        }
    }

    std::vector<std::string> filesInGameDir() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(gameDir())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void expectPreviousStateKept() {
        EXPECT_EQ(readFile(recordPath()), m_previous);
        EXPECT_TRUE(fs::exists(legacyPath()));
        EXPECT_EQ(filesInGameDir(), (std::vector<std::string>{"Assets", "Version.json"}));
    }

    std::string m_previous;
};

// The disk fills up while the new document is written: the file-size limit stands in for a full
// disk (the tests run as root, so permissions cannot refuse the write). The save runs in a child
// process so the limit stays there.
TEST_F(SaveFailureTest, FullDiskKeepsThePreviousRecord) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 1;
        try {
            InstallerState::Save();
        } catch (const std::system_error& error) {
            code = std::string(error.what()).find("Version.json") != std::string::npos ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: error without the path, 3: other error";
    expectPreviousStateKept();

    // Without the limit the same save goes through and converts the legacy record.
    EXPECT_TRUE(InstallerState::TrySave());
    EXPECT_NE(readFile(recordPath()), m_previous);
    EXPECT_FALSE(fs::exists(legacyPath()));
}

// The rename cannot replace the target (here a directory holding a file stands where the
// record goes): the error reaches the caller and the temporary file is gone.
TEST_F(SaveFailureTest, UnreplaceableTargetReportsAndCleansUp) {
    fs::remove(recordPath());
    fs::create_directories(recordPath() / "keep");
    EXPECT_THROW(InstallerState::Save(), std::system_error);
    EXPECT_FALSE(InstallerState::TrySave());
    EXPECT_EQ(logged().size(), 1u);
    EXPECT_TRUE(fs::is_directory(recordPath() / "keep"));
    EXPECT_TRUE(fs::exists(legacyPath()));
    EXPECT_EQ(filesInGameDir(), (std::vector<std::string>{"Assets", "Version.json"}));
}

// The install run's save, with its file work on the file worker: on a device that has only the
// legacy record, a first save that fails leaves that record, the only one there is.
TEST_F(SaveFailureTest, AFailedBackgroundSaveKeepsTheLegacyRecord) {
    fs::remove(recordPath());
    fs::create_directories(recordPath() / "keep");
    const auto saveInBackground = [] {
        engine::Scheduler scheduler(std::make_shared<engine::ManualClock>());
        scheduler.start(InstallerState::SaveInBackground());
        while (scheduler.count() != 0) {
            scheduler.step();
        }
    };
    saveInBackground();
    ASSERT_EQ(logged().size(), 1u) << "the failed save reaches the log";
    EXPECT_TRUE(fs::exists(legacyPath()));

    fs::remove_all(recordPath());
    saveInBackground();
    EXPECT_EQ(logged().size(), 1u);
    EXPECT_FALSE(fs::exists(legacyPath())) << "a save that succeeds converts the legacy record";
}

// Two faults in a row (the write fails, then the removal of its temporary file) leave that file
// behind under this process's own name; the next save removes it, and any other leftover of the
// record's, but nothing else.
TEST_F(SaveFailureTest, TheNextSaveRemovesTheLeftoversOfEarlierSaves) {
    const std::string ownPid = std::to_string(::getpid());
    for (const std::string& leftover :
         {"Version.json.tmp." + ownPid + ".7", std::string("Version.json.tmp.999999999.0")}) {
        writeFile(gameDir() / leftover, "part of a record");
    }
    writeFile(gameDir() / "Version.json.bak", "not a leftover");
    EXPECT_TRUE(InstallerState::TrySave());
    EXPECT_EQ(filesInGameDir(),
              (std::vector<std::string>{"Assets", "Version.json", "Version.json.bak"}));
}

// The game directory disappears under the installer: nothing can be created there.
TEST_F(SaveFailureTest, MissingDirectoryReportsTheError) {
    fs::remove_all(gameDir());
    EXPECT_FALSE(InstallerState::TrySave());
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_NE(logged()[0].find("Version.json"), std::string::npos) << logged()[0];
    EXPECT_FALSE(fs::exists(gameDir()));
}

}  // namespace
}  // namespace installer
