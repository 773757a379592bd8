// The status message and screen state of every package situation, the size texts, and the
// permission request.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "engine/culture.h"
#include "installer/installer.h"
#include "installer/process_state.h"
#include "test_access.h"

namespace installer::testing {
namespace {

const std::u16string kReadyHead =
    u"Package is ready to be installed. During installation, your phone may ask permission to "
    u"install the application. When this occurs, please accept to continue.\n\n";
const std::u16string kReadyTail =
    u"Press 'Install' to continue.\n\nInstaller packages can be removed to save space after "
    u"installation is complete.";
const std::u16string kPermissionError =
    u"Error:\nRequires external storage read/write and install packages permissions.";

// The space is the finished size text, such as "3.00KB". An empty one leaves out the whole
// paragraph, not just the number.
std::u16string readyText(const std::u16string& space = u"") {
    if (space.empty()) {
        return kReadyHead + kReadyTail;
    }
    return kReadyHead + u"Free storage space required: " + space + u"\n\n" + kReadyTail;
}

using StatusTest = DriverTest;

struct Situation {
    const char* title;
    std::u16string message;
    InstallerGUIState state;
};

// Runs the whole start-up for one package situation and compares the final message and state, so
// each test only describes what is installed and what the package holds.
class StatusSituations : public DriverTest {
protected:
    // The package and the record must be set up before this call, since the load reads them. The
    // count of State writes covers everything m_gui has recorded, so a test calls this once.
    void expect(const Situation& situation) {
        startLoad();
        settle();
        SCOPED_TRACE(situation.title);
        EXPECT_EQ(utf8(m_gui->Message()), utf8(situation.message));
        EXPECT_EQ(m_gui->State(), situation.state);
        // The state is set once by Load, and once more only when ready.
        const auto states = m_gui->valuesOf("State");
        // Stops here when nothing was written, because front() on an empty vector is undefined.
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), u"Information");
        EXPECT_EQ(states.size(), situation.state == InstallerGUIState::ReadyToInstall ? 2u : 1u);
    }
};

TEST_F(StatusSituations, FullInstallerWithNothingInstalledAsksForTheWholeGame) {
    setPackage("1.0", 3000,
               {"Main", 0, {{"core", "1.0", "1.0", 2000}, {"music", "1.0", "1.0", 1048576}}});
    // 3000 for the runtime, 2000 for core and 1048576 for music make 1053576 bytes, which is 1.005
    // MB and shows as 1.00MB.
    expect({"nothing installed", readyText(u"1.00MB"), InstallerGUIState::ReadyToInstall});
    EXPECT_EQ(m_gui->Title(), u"Main");
}

TEST_F(StatusSituations, FullInstallerSpaceIsTotalMinusInstalled) {
    // This package writes 3000 bytes; the whole game still needs 8000.
    setPackage("1.0", 2000, {"Part 1", 0, {{"core", "1.0", "1.0", 1000}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 5000}}}});
    // 2000 + 1000 + 5000 = 8000 bytes, and 8000 / 1024 = 7.8125. Counting only this package's 3000
    // bytes would show 2.93KB.
    expect({"others missing", readyText(u"7.81KB"), InstallerGUIState::ReadyToInstall});
}

TEST_F(StatusSituations, NoSpaceParagraphWhenThisPackageWritesNothing) {
    // The 5000 bytes of Part 2 are still missing, yet no size is shown: the paragraph depends on
    // what this package itself writes, which is 0 here.
    setPackage("1.0", 0, {"Part 1", 0, {}}, {{"Part 2", 0, {{"extra", "1.0", "1.0", 5000}}}});
    expect({"runtime of size 0", readyText(), InstallerGUIState::ReadyToInstall});
}

// Main is the only package, so there is no other one to send the user to. The screen stays ready
// and just leaves out the space paragraph.
TEST_F(StatusSituations, FullInstallerWithNothingToDoIsStillReady) {
    setInstalled("1.0", {{"core", "1.0"}});
    setPackage("1.0", 3000, {"Main", 0, {{"core", "1.0", "1.0", 2000}}});
    expect({"complete game", readyText(), InstallerGUIState::ReadyToInstall});
}

// Unlike the complete game above, other packages still hold missing bundles, so the state is
// Information and Install is not offered. Part 3 lacks two bundles but is named once.
TEST_F(StatusSituations, PackageAlreadyInstalledNamesTheMissingPackagesInOrder) {
    setInstalled("1.0", {{"core", "1.0"}});
    setPackage("1.0", 3000, {"Part 1", 0, {{"core", "1.0", "1.0", 2000}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 500}}},
                {"Part 3", 0, {{"music", "1.0", "1.0", 500}, {"voice", "1.0", "1.0", 500}}}});
    expect({"already installed",
            u"Package is already installed. Please download and run the following game installer "
            u"packages:\n * Part 2\n * Part 3\n",
            InstallerGUIState::Information});
}

TEST_F(StatusSituations, AnInstallationUnderWayAsksToContinue) {
    // The last argument marks the record as installing. It changes the wording of the message,
    // while the list of packages and the state follow the same rule as for a finished record.
    setInstalled("1.0", {{"core", "1.0"}}, true);
    setPackage("1.0", 3000, {"Part 1", 0, {{"core", "1.0", "1.0", 2000}}},
               {{"Part 2", 0, {{"extra", "1.0", "1.0", 500}}}});
    expect({"installing",
            u"Package is already installed. To continue please download and run the following "
            u"game installer packages:\n * Part 2\n",
            InstallerGUIState::Information});
}

// Type 1 is an update, which needs a game to work on. With no record the message names the full
// package and not the update itself.
TEST_F(StatusSituations, UpdateWithoutAnInstalledGame) {
    setPackage("1.1", 3000, {"Update", 1, {{"core", "1.1", "1.0", 2000}}},
               {{"Full", 0, {{"core", "1.0", "1.0", 2000}, {"extra", "1.0", "1.0", 500}}}});
    expect({"no game",
            u"Game is not installed. Please download and run the following game installer "
            u"packages:\n * Full\n",
            InstallerGUIState::Information});
}

TEST_F(StatusSituations, UpdateOverTheWrongGameVersion) {
    // core is at the version Full carries, but extra is at 0.9 instead of 1.0. The update does not
    // contain extra, so this shows that the check spans the whole game and not only the bundles
    // being updated.
    setInstalled("1.0", {{"core", "1.0"}, {"extra", "0.9"}});
    setPackage("1.1", 3000, {"Update", 1, {{"core", "1.1", "1.0", 2000}}},
               {{"Full", 0, {{"core", "1.0", "1.0", 2000}, {"extra", "1.0", "1.0", 500}}}});
    expect({"wrong version",
            u"Wrong game version installed. Please download and run the following game installer "
            u"packages:\n * Full\n",
            InstallerGUIState::Information});
}

TEST_F(StatusSituations, UpdateReadyAsksForWhatItWrites) {
    setInstalled("1.0", {{"core", "1.0"}, {"music", "1.0"}});
    setPackage("1.1", 2048, {"Update", 1, {{"core", "1.1", "1.0", 1024}}},
               {{"Full", 0, {{"core", "1.0", "1.0", 1024}, {"music", "1.0", "1.0", 4096}}}});
    // 2048 + 1024 = 3072 bytes, exactly 3.00KB. The 4096 bytes of music are already installed and
    // stay out of the sum.
    expect({"update", readyText(u"3.00KB"), InstallerGUIState::ReadyToInstall});
}

// A type other than 0 and 1 gets no message and never becomes ready, but its title is still shown.
TEST_F(StatusSituations, AnotherPackageTypeShowsNoStatus) {
    setPackage("1.0", 3000, {"Patch", 2, {{"core", "1.0", "1.0", 2000}}});
    expect({"type 2", u"", InstallerGUIState::Information});
    EXPECT_EQ(m_gui->Title(), u"Patch");
}

// ---- sizes

struct SizeCase {
    std::int64_t size;
    const char* culture;
    std::u16string text;
};

TEST(SizeStringTest, UnitsOf1024WithTwoDecimalsInTheCurrentCulture) {
    const std::vector<SizeCase> cases = {
        {0, "en-US", u"0.00B"},
        {1, "en-US", u"1.00B"},
        {1023, "en-US", u"1,023.00B"},
        {1024, "en-US", u"1.00KB"},
        {1536, "en-US", u"1.50KB"},
        {1048575, "en-US", u"1,024.00KB"},
        {1048576, "en-US", u"1.00MB"},
        {1073741823, "en-US", u"1,024.00MB"},
        {1073741824, "en-US", u"1.00GB"},
        {5000000000, "en-US", u"4.66GB"},
        {std::numeric_limits<std::int64_t>::max(), "en-US", u"8,589,934,592.00GB"},
        {-5, "en-US", u"-5.00B"},
        {-5000, "en-US", u"-5,000.00B"},
        {1023, "de-DE", u"1.023,00B"},
        {1536, "de-DE", u"1,50KB"},
    };
    for (const auto& c : cases) {
        engine::setCurrentCulture(c.culture);
        // EXPECT rather than ASSERT keeps the loop going after a mismatch, so the culture is put
        // back below in that case too.
        EXPECT_EQ(utf8(InstallerTestAccess::GetSizeString(c.size)), utf8(c.text))
            << c.size << " in " << c.culture;
    }
    // The culture stays set after this test, and the size texts expected elsewhere, such as
    // "1.00MB", are written for en-US.
    engine::setCurrentCulture("en-US");
}

// ---- the permission request

using PermissionTest = DriverTest;

// A false result and a Java error must look the same to the user, so both go through the same
// checks.
TEST_F(PermissionTest, ARefusedRequestShowsTheErrorAndTheRequestButton) {
    for (const auto permission :
         {ScriptedBridge::Permission::Refused, ScriptedBridge::Permission::Throws}) {
        // A new screen for each round, so that the writes of the first answer cannot satisfy or
        // spoil the checks on the second.
        m_gui = std::make_unique<ScriptedGui>();
        m_bridge->setPermission(permission);
        setPackage("1.0", 3000, {"Main", 0, {}});
        startLoad();
        EXPECT_EQ(m_gui->running(), 0u);
        EXPECT_FALSE(Installer::PermissionGranted());
        // buttonState() is an optional, and an empty one does not equal false, so this also proves
        // that SetButtonState was called.
        EXPECT_EQ(m_gui->buttonState(), false);
        EXPECT_EQ(m_gui->Message(), kPermissionError);
        EXPECT_EQ(m_gui->State(), InstallerGUIState::Information);
        EXPECT_TRUE(m_gui->writesOf("Title").empty()) << "nothing is loaded";
    }
}

TEST_F(PermissionTest, AnUnansweredRequestWaitsWithoutLimit) {
    m_bridge->setPermission(ScriptedBridge::Permission::Deferred);
    startLoad();
    // 500 frames of a sixtieth of a second are about 8.3 seconds on the manual clock, with no
    // timeout ending the wait.
    m_gui->steps(500);
    EXPECT_EQ(m_gui->running(), 1u);
    EXPECT_FALSE(Installer::PermissionGranted());
    ASSERT_EQ(m_gui->writes().size(), 1u) << "only the state is set while waiting";
    EXPECT_EQ(m_gui->writes()[0].member, "State");
}

TEST_F(PermissionTest, ACompletedRequestCountsAsGrantedWhateverTheCheckSaid) {
    setPackage("1.0", 3000, {"Main", 0, {}});
    m_bridge->setPermission(ScriptedBridge::Permission::Deferred);
    // The check would deny the permission, but the Runnable having run is what counts as the
    // answer.
    m_bridge->setCheckResult(false);
    startLoad();
    m_gui->steps(3);
    m_bridge->completePending();
    // True before any further frame, so the Runnable sets the flag itself; the waiting routine
    // only notices it when next stepped.
    EXPECT_TRUE(Installer::PermissionGranted());
    EXPECT_FALSE(m_gui->buttonState().has_value()) << "noticed on the next frame";
    m_gui->step();
    EXPECT_EQ(m_gui->buttonState(), true);
    // Three steps while waiting and one after the answer make frame 4.
    EXPECT_EQ(m_gui->writesOf("SetButtonState").front().frame, 4u);
    EXPECT_EQ(m_gui->Title(), u"Main");
    EXPECT_EQ(m_gui->State(), InstallerGUIState::ReadyToInstall);
}

TEST_F(PermissionTest, AnImmediateAnswerEndsTheRequestInItsFirstStep) {
    setPackage("1.0", 3000, {"Main", 0, {}});
    startLoad();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_EQ(m_gui->buttonState(), true);
    // Frame 0 means that no step was needed: a routine runs on from its start until it first has
    // to wait.
    EXPECT_EQ(m_gui->writesOf("SetButtonState").front().frame, 0u);
}

TEST_F(PermissionTest, TheFlagIsFalseWhileANewRequestIsOpen) {
    // The bridge answers at once by default, so this first request leaves the flag true for the
    // second one to clear.
    m_gui->Start(Installer::RequestPermissions());
    EXPECT_TRUE(Installer::PermissionGranted());
    m_bridge->setPermission(ScriptedBridge::Permission::Deferred);
    m_gui->Start(Installer::RequestPermissions());
    // Starting a request clears the earlier answer straight away, before any step. Otherwise the
    // old true would pass for the reply to the new request.
    EXPECT_FALSE(Installer::PermissionGranted());
    // A frame without an answer must not end the routine; only the step after completePending()
    // does.
    m_gui->step();
    EXPECT_EQ(m_gui->running(), 1u);
    m_bridge->completePending();
    m_gui->step();
    EXPECT_EQ(m_gui->running(), 0u);
    EXPECT_TRUE(Installer::PermissionGranted());
}

// The flag belongs to the process and not to a screen or routine, so it would carry over into the
// next test unless it is reset.
TEST_F(PermissionTest, ResetForgetsTheAnswer) {
    m_gui->Start(Installer::RequestPermissions());
    EXPECT_TRUE(Installer::PermissionGranted());
    resetProcessState();
    EXPECT_FALSE(Installer::PermissionGranted());
}

}  // namespace
}  // namespace installer::testing
