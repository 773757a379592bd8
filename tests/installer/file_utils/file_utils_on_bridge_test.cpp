// FileUtils against a scripted bridge class; the suite is instantiated once per backend of the
// Java interop (host registry and JNI), so the installer's code runs unchanged on both.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "bridge_script.h"
#include "brisk/text/utf.h"
#include "installer/file_utils.h"
#include "installer/process_state.h"

namespace file_utils_test {

namespace fs = std::filesystem;
using installer::FileUtils;
using installer::resetProcessState;

// Tests the paths, the APK hand-over and the permission request of FileUtils through a
// BridgeScript, which plays the Java side and counts the calls it gets. SetUp builds the script
// for the backend under test, a temporary directory and a log; each test then arranges the script,
// calls FileUtils and compares results, call counts and log records. FileUtils keeps its paths for
// the whole process, so the process state is reset before and after a test. A null script means
// the backend cannot run, and the test is skipped.
void FileUtilsOnBridge::SetUp() {
    script = GetParam().make();
    if (!script) {
        GTEST_SKIP() << "the " << GetParam().name << " backend cannot run in this build";
    }
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterised test holds a slash before its parameter; left in, it would add a
    // directory level, and TearDown would leave the outer directory behind.
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test processes that run side by side out of each other's directory.
    dir = fs::temp_directory_path() / ("gi_file_utils_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Only dir itself exists at this point. The device/files part is left uncreated on purpose,
    // because the tests check that FileUtils creates it.
    script->setExternalFilesPath((dir / "device" / "files").string());
    freshLog();
    resetProcessState();
}

// Undoes SetUp in reverse: the services are built on the script's interop, so they go before the
// script does. It also runs after a skipped SetUp.
void FileUtilsOnBridge::TearDown() {
    resetProcessState();
    services.reset();
    script.reset();
    // Still empty when SetUp skipped the test before choosing a directory.
    if (!dir.empty()) {
        fs::remove_all(dir);
    }
}

void FileUtilsOnBridge::freshLog() {
    // Destroys the old services before new ones are made. The assignment below alone would
    // construct the new ScopedServices first and destroy the old one after it, so their lifetimes
    // would overlap.
    services.reset();
    log = engine::ExceptionLog::capturing();
    services = std::make_unique<engine::ScopedServices>(bridgeServices(script->interop(), log));
}

// Ends each record with a newline, so the text is empty exactly when nothing was logged.
std::string FileUtilsOnBridge::logText() const {
    std::string text;
    for (const auto& record : log->records()) {
        text += record + "\n";
    }
    return text;
}

// The expected game path in UTF-16, the form FileUtils returns; the script is given the same
// directory as a narrow string.
std::u16string FileUtilsOnBridge::gameDir() const {
    return brisk::text::fromUtf8((dir / "device" / "files").string());
}

namespace {

TEST_P(FileUtilsOnBridge, GamePathAsksOnceAndCreatesIt) {
    ASSERT_FALSE(fs::exists(dir / "device"));
    EXPECT_EQ(FileUtils::GamePath(), gameDir());
    EXPECT_TRUE(fs::is_directory(dir / "device" / "files"));
    EXPECT_EQ(script->calls("getExternalFilesPath"), 1);
    // Later reads keep the first answer, even when the bridge would now answer otherwise.
    script->setExternalFilesPath((dir / "elsewhere").string());
    EXPECT_EQ(FileUtils::GamePath(), gameDir());
    EXPECT_EQ(script->calls("getExternalFilesPath"), 1);
    EXPECT_EQ(logText(), "");
}

// AssetsPath puts its own question to the bridge instead of reusing the answer GamePath kept:
// GamePath makes the count 1, AssetsPath makes it 2, and later reads of either leave it there.
TEST_P(FileUtilsOnBridge, AssetsPathAsksAgainAndCreatesIt) {
    EXPECT_EQ(FileUtils::GamePath(), gameDir());
    EXPECT_EQ(FileUtils::AssetsPath(), gameDir() + u"/Assets");
    EXPECT_EQ(script->calls("getExternalFilesPath"), 2);
    EXPECT_TRUE(fs::is_directory(dir / "device" / "files" / "Assets"));
    EXPECT_EQ(FileUtils::AssetsPath(), gameDir() + u"/Assets");
    EXPECT_EQ(FileUtils::GamePath(), gameDir());
    EXPECT_EQ(script->calls("getExternalFilesPath"), 2);
}

TEST_P(FileUtilsOnBridge, WithoutADirectoryPathsStayEmpty) {
    struct Case {
        std::string name;
        std::function<void(BridgeScript&, const fs::path&)> arrange;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"the bridge throws",
         [](auto& bridge, auto&) { bridge.setBehaviour("getExternalFilesPath", "throw"); },
         "getExternalFilesPath failed on purpose"},
        {"no path", [](auto& bridge, auto&) { bridge.setExternalFilesPath(std::nullopt); },
         "getExternalFilesPath gave no path"},
        {"an empty path", [](auto& bridge, auto&) { bridge.setExternalFilesPath(""); },
         "getExternalFilesPath gave no path"},
        {"a relative path",
         [](auto& bridge, auto&) { bridge.setExternalFilesPath("relative/files"); },
         "relative path: relative/files"},
        {"a directory that cannot be created",
         [](auto& bridge, const fs::path& root) {
             // A regular file stands where a parent directory is needed, so creating anything
             // below it fails.
             std::ofstream(root / "blocker") << "a file";
             bridge.setExternalFilesPath((root / "blocker" / "files").string());
         },
         "blocker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept answers would otherwise carry over from one row to the next, and the bridge would
        // not be asked at all.
        resetProcessState();
        freshLog();
        // Takes back what the previous row arranged, such as the throwing behaviour of the first
        // one, before this row makes its own change.
        script->setBehaviour("getExternalFilesPath", "");
        script->setExternalFilesPath((dir / "device" / "files").string());
        c.arrange(*script, dir);
        // The script lives through all rows and its counts add up, so each row compares against
        // the count at its start.
        const int before = script->calls("getExternalFilesPath");

        EXPECT_EQ(FileUtils::GamePath(), u"");
        EXPECT_EQ(FileUtils::AssetsPath(), u"");
        // With no game directory the parts are joined on their own, without a leading slash.
        EXPECT_EQ(FileUtils::GetPath(u"Install"), u"Install");
        // AssetsPath is empty too, not "Assets": a bundle path is then the bare name.
        EXPECT_EQ(FileUtils::GetBundlePath(u"b1"), u"b1");
        // One question came from GamePath and one from AssetsPath. GetPath and GetBundlePath work
        // from the kept answers and add none.
        EXPECT_EQ(script->calls("getExternalFilesPath"), before + 2);
        // Each of the two questions logs its own failure; asserting the count first shows that the
        // later reads logged nothing.
        ASSERT_EQ(log->records().size(), 2u) << logText();
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();

        // The empty text is kept like any answer: a bridge that recovers is not asked again.
        script->setBehaviour("getExternalFilesPath", "");
        script->setExternalFilesPath((dir / "device" / "files").string());
        EXPECT_EQ(FileUtils::GamePath(), u"");
        EXPECT_EQ(FileUtils::AssetsPath(), u"");
        EXPECT_EQ(script->calls("getExternalFilesPath"), before + 2);
    }
}

// A failure to create Assets reaches the caller as an exception and is not kept, unlike a missing
// game directory, which is logged and remembered as empty text.
TEST_P(FileUtilsOnBridge, AnUncreatableAssetsDirFailsEachTime) {
    fs::create_directories(dir / "device" / "files");
    std::ofstream(dir / "device" / "files" / "Assets") << "a file where the directory goes";
    EXPECT_THROW(FileUtils::AssetsPath(), fs::filesystem_error);
    EXPECT_THROW(FileUtils::AssetsPath(), fs::filesystem_error);
    EXPECT_EQ(script->calls("getExternalFilesPath"), 2);
    EXPECT_EQ(FileUtils::GamePath(), gameDir());

    fs::remove(dir / "device" / "files" / "Assets");
    EXPECT_EQ(FileUtils::AssetsPath(), gameDir() + u"/Assets");
    // Two failed AssetsPath calls, the first GamePath and the AssetsPath that succeeds make four
    // questions.
    EXPECT_EQ(script->calls("getExternalFilesPath"), 4);
    EXPECT_EQ(logText(), "");
}

// Parts are joined with slashes below the game directory, and a call without parts gives that
// directory itself. Bundle paths go below Assets.
TEST_P(FileUtilsOnBridge, PathsJoinInsideTheGameDirectory) {
    EXPECT_EQ(FileUtils::GetPath(u"Install", u"Assets", u"b1"), gameDir() + u"/Install/Assets/b1");
    EXPECT_EQ(FileUtils::GetBundlePath(u"b1"), gameDir() + u"/Assets/b1");
    EXPECT_EQ(FileUtils::GetPath(), gameDir());
    EXPECT_EQ(FileUtils::GetPath(u"", u"Version.json"), gameDir() + u"/Version.json");
}

// Follows the three outcomes of installGame: accepted, rejected and thrown. A rejection is an
// ordinary answer and leaves the log empty, while an exception becomes false plus a record.
TEST_P(FileUtilsOnBridge, InstallAPKHandsOverTheAbsolutePath) {
    EXPECT_TRUE(FileUtils::InstallAPK(u"Game.apk"));
    EXPECT_EQ(script->lastInstall(), (dir / "device" / "files" / "Game.apk").string());

    script->setBehaviour("installGame", "reject");
    EXPECT_FALSE(FileUtils::InstallAPK(u"Install", u"Game.apk"));
    EXPECT_EQ(script->lastInstall(), (dir / "device" / "files" / "Install" / "Game.apk").string());
    EXPECT_EQ(logText(), "");

    script->setBehaviour("installGame", "throw");
    EXPECT_FALSE(FileUtils::InstallAPK(u"Game.apk"));
    EXPECT_NE(logText().find("installGame failed on purpose"), std::string::npos) << logText();

    // A bad part is the caller's error, and the bridge is not asked.
    const int calls = script->calls("installGame");
    EXPECT_THROW(FileUtils::InstallAPK(u"Install", std::optional<std::u16string>()),
                 std::invalid_argument);
    EXPECT_EQ(script->calls("installGame"), calls);
}

// The true that RequestPermissions returns means that the request was started; whether permission
// was given arrives later through the callback. Hence the denied row also expects true here and
// false from the probe.
TEST_P(FileUtilsOnBridge, ACompletedRequestReportsTheCheck) {
    for (const auto& [behaviour, granted] :
         std::vector<std::pair<std::string, bool>>{{"granted", true}, {"denied", false}}) {
        SCOPED_TRACE(behaviour);
        script->setBehaviour("requestPermissions", behaviour);
        CompletionProbe probe;
        EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
        // The answer comes on another thread, so the probe must have seen its call before its
        // values are read.
        ASSERT_TRUE(probe.waitForCalls(1));
        EXPECT_EQ(probe.granted(), granted);
        EXPECT_TRUE(probe.onOtherThread());
        EXPECT_EQ(probe.calls(), 1);
    }
    // One check for each of the two requests: the callback passes on what checkPermissions says.
    EXPECT_EQ(script->calls("checkPermissions"), 2);
    EXPECT_EQ(logText(), "");
}

// The bridge runs the Runnable inside requestPermissions, so the callback has finished, on the
// caller's thread, when RequestPermissions returns. No waiting is needed.
TEST_P(FileUtilsOnBridge, AnAnswerAtOnceReportsBeforeReturning) {
    script->setBehaviour("requestPermissions", "inline");
    CompletionProbe probe;
    EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
    EXPECT_EQ(probe.calls(), 1);
    EXPECT_TRUE(probe.granted());
    EXPECT_FALSE(probe.onOtherThread());
    // No callback at all is allowed; the check is still made.
    EXPECT_TRUE(FileUtils::RequestPermissions(nullptr));
    EXPECT_EQ(script->calls("checkPermissions"), 2);
}

// Covers requests whose Runnable is never run: refused, failed, or accepted and left unanswered.
// The callback stays silent in all three, so a caller learns of a refusal or failure from the
// return value alone.
TEST_P(FileUtilsOnBridge, AnUnstartedRequestReportsFalse) {
    struct Case {
        std::string behaviour;
        bool result;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"refused", false, ""},
        {"throw", false, "requestPermissions failed on purpose"},
        {"never", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        freshLog();
        script->setBehaviour("requestPermissions", c.behaviour);
        CompletionProbe probe;
        EXPECT_EQ(FileUtils::RequestPermissions(probe.callback()), c.result);
        EXPECT_EQ(probe.calls(), 0);
        EXPECT_EQ(logText().empty(), c.logged.empty()) << logText();
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
    // The check belongs to the Runnable, so without an answer it is never made.
    EXPECT_EQ(script->calls("checkPermissions"), 0);
}

// A failing check counts as not granted, and a callback that throws on true is called once more
// with false. In the third row that makes two calls and one record; in the fourth the check and
// the callback's only call both fail, giving one call and two records.
TEST_P(FileUtilsOnBridge, AFailingCheckReportsFalse) {
    struct Case {
        std::string name;
        std::string request;
        bool checkThrows;
        // The reported value on which the probe's callback throws; nullopt means that it does not
        // throw.
        std::optional<bool> callbackThrowsOn;
        int calls;
        std::size_t logged;
    };
    const std::vector<Case> cases{
        {"check fails, answered at once", "inline", true, std::nullopt, 1, 1},
        {"check fails, answered later", "granted", true, std::nullopt, 1, 1},
        // Answered at once, so that the log is complete when the test reads it: the callback's
        // own failure is logged after the callback has recorded its call.
        {"callback fails on true", "inline", false, true, 2, 1},
        {"callback fails on false too", "inline", true, false, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected record counts are for one row alone, so each row gets a new log.
        freshLog();
        script->setBehaviour("requestPermissions", c.request);
        script->setBehaviour("checkPermissions", c.checkThrows ? "throw" : "");
        CompletionProbe probe(c.callbackThrowsOn);
        EXPECT_TRUE(FileUtils::RequestPermissions(probe.callback()));
        ASSERT_TRUE(probe.waitForCalls(c.calls));
        // In the row with two calls this is the value of the second one, after the first reported
        // true.
        EXPECT_FALSE(probe.granted());
        // Nothing reaches the bridge's thread.
        EXPECT_EQ(script->lastRunFailure(), std::nullopt);
        EXPECT_EQ(probe.calls(), c.calls);
        EXPECT_EQ(log->records().size(), c.logged) << logText();
    }
}

}  // namespace

}  // namespace file_utils_test
