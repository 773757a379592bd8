// The installer screen: start-up texts and routine, press handlers, the percentage text, the
// button states and the dots animation, stepped frame by frame on a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "screen_fixture.h"

namespace installer::screen_test {
namespace {

// Drives an AppInstaller through single frames at chosen clock times and compares its labels,
// buttons and overlay after them. The bridge's answer decides how far the start-up routine gets:
// held, it waits; refused, the screen stays at Information; granted, the package title and
// ReadyToInstall follow. Writing Installing to the state starts a dots routine that rewrites the
// top line. The scheduler's count tells whether such routines are still alive, which the texts
// alone cannot show.
const std::u16string kPermissionError =
    u"Error:\nRequires external storage read/write and install packages permissions.";

class AppInstallerTest : public ScreenFixture {};

TEST_F(AppInstallerTest, CreatedShowsTheStartUpTextsUntilPermissionIsAnswered) {
    // Holding the answer freezes the routine between its request and its result, so that the texts
    // of this stage can be seen.
    bridge->answer = PermissionAnswer::Hold;
    frameAt(0.0);
    EXPECT_EQ(title->text(), u"Game Installer");
    EXPECT_EQ(message->text(), kPermissionError);
    EXPECT_EQ(app->State(), InstallerGUIState::Information);
    // Further frames neither repeat the request nor move the screen on.
    for (int frame = 1; frame <= 5; ++frame) {
        frameAt(frame / 60.0);
    }
    EXPECT_EQ(title->text(), u"Game Installer");
    EXPECT_EQ(bridge->requests, 1);
    EXPECT_EQ(scene->scheduler().count(), 1u);  // the start-up routine waits for the answer

    // The answer alone changes nothing on screen yet; the routine picks it up in the next frame
    // and then ends.
    bridge->answerHeld();
    frameAt(0.1);
    EXPECT_EQ(title->text(), u"Forest");
    EXPECT_EQ(app->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(scene->scheduler().count(), 0u);
}

TEST_F(AppInstallerTest, StartedRunsTheStartUpRoutine) {
    frameAt(0.0);
    EXPECT_EQ(title->text(), u"Forest");
    EXPECT_EQ(app->Title(), u"Forest");
    EXPECT_TRUE(message->text().starts_with(u"Package is ready to be installed. "));
    EXPECT_EQ(app->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_TRUE(installButton->shown());
    EXPECT_TRUE(installButton->interactable());
    EXPECT_FALSE(requestButton->shown());
    EXPECT_FALSE(overlay->shown());
}

// On refusal the start-up message simply stays, since it already is the permission error, and the
// request button takes the place of the install button.
TEST_F(AppInstallerTest, RefusedPermissionOffersTheRequestButton) {
    bridge->answer = PermissionAnswer::Refuse;
    frameAt(0.0);
    EXPECT_EQ(message->text(), kPermissionError);
    EXPECT_EQ(title->text(), u"Game Installer");
    EXPECT_EQ(app->State(), InstallerGUIState::Information);
    EXPECT_TRUE(requestButton->shown());
    EXPECT_FALSE(installButton->shown());
}

TEST_F(AppInstallerTest, InstallButtonWithoutPermissionStartsANewLoad) {
    bridge->answer = PermissionAnswer::Refuse;
    frameAt(0.0);
    ASSERT_FALSE(Installer::PermissionGranted());
    app->State(InstallerGUIState::ReadyToInstall);  // the new Load must put it back first

    // Held again, so that the test can look at the screen between the click and the answer.
    bridge->answer = PermissionAnswer::Hold;
    requestButton->click();
    // One request from start-up and one from the click.
    EXPECT_EQ(bridge->requests, 2);
    EXPECT_EQ(app->State(), InstallerGUIState::Information);
    // The first routine ended with the refusal, so the one counted here belongs to the new load.
    EXPECT_EQ(scene->scheduler().count(), 1u);

    bridge->answerHeld();
    frameAt(0.1);
    EXPECT_EQ(app->State(), InstallerGUIState::ReadyToInstall);
    EXPECT_TRUE(installButton->shown());
    EXPECT_FALSE(requestButton->shown());
    EXPECT_EQ(title->text(), u"Forest");
}

// With permission granted the button acts only in the ReadyToInstall state. No routine, no second
// request and an unchanged message together show that neither an install nor a load began.
TEST_F(AppInstallerTest, InstallButtonWhenNotReadyDoesNothing) {
    frameAt(0.0);
    ASSERT_TRUE(Installer::PermissionGranted());
    app->State(InstallerGUIState::Information);
    const std::u16string before = message->text();
    app->InstallButton();
    EXPECT_EQ(app->State(), InstallerGUIState::Information);
    EXPECT_EQ(scene->scheduler().count(), 0u);
    EXPECT_EQ(bridge->requests, 1);
    EXPECT_EQ(message->text(), before);
}

TEST_F(AppInstallerTest, ExitButtonQuitsWithCodeZero) {
    frameAt(0.0);
    EXPECT_FALSE(scene->quitRequested());
    app->ExitButton();
    EXPECT_TRUE(scene->quitRequested());
    EXPECT_EQ(scene->exitCode(), 0);
}

TEST_F(AppInstallerTest, TextPropertiesReadAndWriteTheirLabels) {
    frameAt(0.0);
    app->Message(u"m\nline");
    app->Title(u"t");
    app->InstallText(u"Done: 1/2");
    EXPECT_EQ(message->text(), u"m\nline");
    EXPECT_EQ(title->text(), u"t");
    EXPECT_EQ(bottomText->text(), u"Done: 1/2");
    EXPECT_EQ(app->Message(), u"m\nline");
    EXPECT_EQ(app->Title(), u"t");
    EXPECT_EQ(app->InstallText(), u"Done: 1/2");
}

// Goes to true and back to false, so both buttons are seen being hidden again as well as shown.
TEST_F(AppInstallerTest, SetButtonStateShowsOneOfTheButtons) {
    frameAt(0.0);
    for (const bool permission : {false, true, false}) {
        app->SetButtonState(permission);
        EXPECT_EQ(installButton->shown(), permission);
        EXPECT_EQ(requestButton->shown(), !permission);
    }
}

// The install button can be pressed only in ReadyToInstall, and the overlay shows only while
// Installing. The last row uses a number outside the three states above: it is stored as given and
// leaves both off.
TEST_F(AppInstallerTest, StateDrivesTheInstallButtonAndTheOverlay) {
    frameAt(0.0);
    struct Row {
        InstallerGUIState state;
        bool interactable;
        bool overlayShown;
    };
    const Row rows[] = {
        {InstallerGUIState::Installing, false, true},
        {InstallerGUIState::ReadyToInstall, true, false},
        {InstallerGUIState::Information, false, false},
        {static_cast<InstallerGUIState>(7), false, false},
    };
    for (const Row& row : rows) {
        app->State(row.state);
        EXPECT_EQ(app->State(), row.state);
        EXPECT_EQ(installButton->interactable(), row.interactable);
        EXPECT_EQ(overlay->shown(), row.overlayShown);
    }
}

struct PercentCase {
    float progress;
    const char16_t* text;
};

TEST_F(AppInstallerTest, ProgressSetsTheBarAndTheRoundedPercentage) {
    frameAt(0.0);
    int notified = 0;
    // Listens for changes so that the end of the test can tell a silent write to the bar from one
    // that notifies.
    progressBar->addOnValueChanged([&notified](float) { ++notified; });
    // Halves go to the even neighbour: 0.125 gives 12.5 and then 12, while 0.375 gives 37.5 and
    // then 38. Other values go to the nearest number, so 0.994 shows 99% and 0.0625, which is
    // 6.25, shows 6%.
    const PercentCase cases[] = {
        {0.125f, u"Installing: 12%"},  {0.375f, u"Installing: 38%"}, {0.625f, u"Installing: 62%"},
        {0.875f, u"Installing: 88%"},  {1.0f, u"Installing: 100%"},  {0.0f, u"Installing: 0%"},
        {0.4f, u"Installing: 40%"},    {0.994f, u"Installing: 99%"}, {0.0625f, u"Installing: 6%"},
        {0.995f, u"Installing: 100%"},
    };
    for (const auto& c : cases) {
        app->Progress(c.progress);
        EXPECT_EQ(progressText->text(), c.text) << c.progress;
        EXPECT_FLOAT_EQ(app->Progress(), c.progress);
        EXPECT_FLOAT_EQ(progressBar->value(), c.progress);
    }
    // Ten writes of progress moved the bar without calling its listener once.
    EXPECT_EQ(notified, 0);
}

// The result is not held to 0 to 100: 2.5 gives 250. Only what an int32 cannot hold is replaced,
// since a plain cast of such a float is undefined in C++: too large gives the maximum, minus
// infinity the minimum and NaN gives 0.
TEST_F(AppInstallerTest, PercentageRoundsHalfToEvenAndStaysInRange) {
    // The 0.025f row depends on multiplying in float. The stored value is slightly above 0.025;
    // times 100 it rounds to exactly 2.5 in float and then to 2, but in double it stays above 2.5
    // and would round to 3.
    const std::pair<float, std::int32_t> cases[] = {
        {0.125f, 12},
        {0.375f, 38},
        {0.005f, 0},
        {0.025f, 2},
        {-0.125f, -12},
        {2.5f, 250},
        {1.0e9f, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [progress, expected] : cases) {
        EXPECT_EQ(AppInstaller::Percentage(progress), expected) << progress;
    }
}

TEST_F(AppInstallerTest, UpdatePackageShowsUpdatingButTheDotsSayInstalling) {
    // The package has to be in place before the first frame, because the start-up routine runs in
    // that frame and sets the type asserted below.
    setPackage(onePackage(PackageType::Update));
    frameAt(0.0);
    ASSERT_EQ(InstallerState::Type(), PackageType::Update);
    for (const auto& c :
         {PercentCase{0.125f, u"Updating: 12%"}, PercentCase{0.375f, u"Updating: 38%"},
          PercentCase{1.0f, u"Updating: 100%"}}) {
        app->Progress(c.progress);
        EXPECT_EQ(progressText->text(), c.text);
    }
    // The package type changes the percentage text only; the dots routine writes the same word for
    // updates.
    app->State(InstallerGUIState::Installing);
    EXPECT_EQ(topLine(), "Installing");
    frameAt(0.5);
    EXPECT_EQ(topLine(), "Installing.");
}

// The top line over time: the state became Installing at t = 0; frames every 1/8 s.
TEST_F(AppInstallerTest, DotsChangeEveryHalfSecondOfRealTime) {
    frameAt(0.0);
    app->State(InstallerGUIState::Installing);
    EXPECT_EQ(topLine(), "Installing");
    // The number of dots is the count of full half seconds modulo four: 1.375 s holds two, giving
    // two dots, and 2.0 s holds four, which starts again with none.
    const std::pair<double, const char*> timeline[] = {
        {0.125, "Installing"},  {0.375, "Installing"},    {0.5, "Installing."},
        {0.875, "Installing."}, {1.0, "Installing.."},    {1.375, "Installing.."},
        {1.5, "Installing..."}, {1.875, "Installing..."}, {2.0, "Installing"},
        {2.5, "Installing."},   {3.5, "Installing..."},   {4.0, "Installing"},
    };
    double now = 0.0;
    for (const auto& [at, expected] : timeline) {
        while (now < at) {
            // Steps of 1/8 are exact in binary, so now meets each time in the table without
            // rounding drift.
            now += 0.125;
            frameAt(now);
        }
        EXPECT_EQ(topLine(), expected) << "at " << at << " s";
    }
    // The routine has no end of its own; it goes on while the overlay is shown.
    EXPECT_EQ(scene->scheduler().count(), 1u);
}

TEST_F(AppInstallerTest, DotsWaitForRealTimeNotForFrames) {
    frameAt(0.0);
    app->State(InstallerGUIState::Installing);
    // If the pause counted frames, these would have moved the dots; the clock stands at 0.25 s
    // throughout.
    for (int frame = 0; frame < 100; ++frame) {
        frameAt(0.25);  // a hundred frames, no time passing
    }
    EXPECT_EQ(topLine(), "Installing");
    frameAt(0.5);
    EXPECT_EQ(topLine(), "Installing.");
}

// The routine looks at the overlay only when its half-second pause is over. Hidden at 1.0 s, it is
// still scheduled at 1.25 s and ends at 1.5 s without writing again.
TEST_F(AppInstallerTest, HidingTheOverlayEndsTheDotsWithinHalfASecond) {
    double base = 0.0;
    for (const auto state : {InstallerGUIState::ReadyToInstall, InstallerGUIState::Information}) {
        frameAt(base);
        app->State(InstallerGUIState::Installing);
        frameAt(base + 0.5);
        frameAt(base + 1.0);
        ASSERT_EQ(topLine(), "Installing..");
        app->State(state);
        frameAt(base + 1.25);
        EXPECT_EQ(scene->scheduler().count(), 1u);  // still in its pause
        frameAt(base + 1.5);
        EXPECT_EQ(scene->scheduler().count(), 0u);
        EXPECT_EQ(topLine(), "Installing..");  // the last text stays
        frameAt(base + 3.0);
        EXPECT_EQ(topLine(), "Installing..");
        // Puts the second round after the last frame of the first, at 3.0 s, so the clock keeps
        // moving forward.
        base += 10.0;
    }
}

// A second write of Installing at t = 1.25 starts a second routine with its own dots, half a
// cycle out of step with the first.
TEST_F(AppInstallerTest, EveryWriteOfInstallingStartsOneMoreDotsRoutine) {
    frameAt(0.0);
    app->State(InstallerGUIState::Installing);
    double now = 0.0;
    while (now < 1.25) {
        now += 0.125;
        frameAt(now);
    }
    ASSERT_EQ(topLine(), "Installing..");
    app->State(InstallerGUIState::Installing);
    EXPECT_EQ(scene->scheduler().count(), 2u);
    // The new routine writes its first text at once, over the two dots of the first routine.
    EXPECT_EQ(topLine(), "Installing");
    // The first routine wakes at multiples of 0.5 s, the second at 1.75, 2.25 and 2.75 s. Each
    // keeps its own number of dots, so the line jumps between the two sequences.
    const std::pair<double, const char*> timeline[] = {
        {1.5, "Installing..."},   // first routine
        {1.75, "Installing."},    // second routine
        {2.0, "Installing"},      // first
        {2.25, "Installing.."},   // second
        {2.5, "Installing."},     // first
        {2.75, "Installing..."},  // second
    };
    for (const auto& [at, expected] : timeline) {
        while (now < at) {
            now += 0.125;
            frameAt(now);
        }
        EXPECT_EQ(topLine(), expected) << "at " << at << " s";
    }
    // Both routines end, each at its own next waking: the first at 3.0 s, the second at 3.25 s.
    app->State(InstallerGUIState::ReadyToInstall);
    frameAt(3.0);
    frameAt(3.25);
    EXPECT_EQ(scene->scheduler().count(), 0u);
}

// A component built with no widgets set throws logic_error on reading or writing a label and on
// entering Installing, instead of following a null reference.
TEST_F(AppInstallerTest, UnsetWidgetIsReportedNotDereferenced) {
    auto& bare = scene->root().addChild("Bare");
    auto& screen = bare.addComponent<AppInstaller>(AppInstaller::Widgets{});
    EXPECT_THROW(screen.Message(u"x"), std::logic_error);
    EXPECT_THROW((void)screen.Title(), std::logic_error);
    EXPECT_THROW(screen.State(InstallerGUIState::Installing), std::logic_error);
}

}  // namespace
}  // namespace installer::screen_test
