// Each way the simulated user can answer the permission request, at start-up and again when
// Install is pressed: the documented text, the button offered, and a device left untouched when
// the permissions are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "driver_fixture.h"
#include "fault_fixture.h"
#include "installer/installer.h"

namespace installer::testing {
namespace {

namespace fs = std::filesystem;
using hosts::PermissionBehaviour;

// Compared as the whole message, both after a refused start-up and after a refusal at Install, so
// the two paths must show identical text.
constexpr char kPermissionError[] =
    "Error:\nRequires external storage read/write and install packages permissions.";

// One answer to the start-up request and the screen expected from it. In the cases below, button
// is true where Install is offered, false beside the permission error, and nullopt while the
// request is still pending. offersInstall may be true only if loadEnds is, because the test checks
// it first.
struct PermissionCase {
    const char* name;
    PermissionBehaviour behaviour;
    bool loadEnds;               // false: the request is never answered
    std::optional<bool> button;  // the button offered, if any
    const char* state;
    bool offersInstall;
};

class PermissionFaultTest : public FaultTest,
                            public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionFaultTest, StartUpShowsTheDocumentedScreen) {
    const auto update = installBaselineAndPackUpdate(10'000, 50'000, 20'000);
    const Tree before = filesTree();
    const auto& expected = GetParam();

    auto run = session(update, expected.behaviour);
    run->gui().Start(Installer::Load(run->gui()));
    // runToEnd reports whether the load finished within the limit. The limit is large where the
    // load must finish; for Never it is only 600, because there running out of it is the expected
    // result.
    EXPECT_EQ(run->runToEnd(expected.loadEnds ? 100'000'000 : 600), expected.loadEnds);
    EXPECT_EQ(run->gui().buttonState(), expected.button);
    EXPECT_EQ(run->state(), expected.state);
    if (expected.offersInstall) {
        // The size covers all three parts of the update: 10'000 + 50'000 + 20'000 = 80'000 bytes,
        // and 80'000 / 1024 = 78.125, shown as 78.13KB.
        EXPECT_EQ(run->message(), readyText("78.13KB"));
        EXPECT_EQ(run->gui().Title(), u"Full 1.1");
    } else if (expected.loadEnds) {
        EXPECT_EQ(run->message(), kPermissionError);
        EXPECT_EQ(run->gui().valuesOf("Title").size(), 0u) << "nothing loaded";
    } else {
        EXPECT_TRUE(run->gui().valuesOf("Message").empty()) << "start-up texts stay";
    }
    // The session ends before the comparison, so whatever its teardown does to the files is
    // checked too, also with a request still unanswered.
    run.reset();
    expectDeviceUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, PermissionFaultTest,
    ::testing::Values(
        PermissionCase{"Granted", PermissionBehaviour::Granted, true, true, "ReadyToInstall", true},
        // A completed request counts as granted, whatever its check said.
        PermissionCase{"Denied", PermissionBehaviour::Denied, true, true, "ReadyToInstall", true},
        PermissionCase{"Refused", PermissionBehaviour::Refused, true, false, "Information", false},
        PermissionCase{"Never", PermissionBehaviour::Never, false, std::nullopt, "Information",
                       false}),
    [](const auto& param) { return std::string(param.param.name); });

// The permissions are asked for again when Install is pressed; without them the run touches
// nothing on the device.
TEST_F(PermissionFaultTest, RefusedAtInstallLeavesTheDeviceAsItWas) {
    const auto update = installBaselineAndPackUpdate(10'000, 50'000, 20'000);
    const Tree before = filesTree();
    auto run = session(update);
    run->load();
    ASSERT_EQ(run->state(), "ReadyToInstall");
    // Changed only after the load has reached ReadyToInstall, so the refusal meets the second
    // request and not the one made at start-up.
    run->device().setPermissionBehaviour(PermissionBehaviour::Refused);
    run->pressInstall();
    EXPECT_EQ(run->message(), kPermissionError);
    EXPECT_EQ(run->gui().buttonState(), false);
    EXPECT_EQ(run->state(), "Installing") << "the run leaves the screen's mode as it was";
    run.reset();
    expectDeviceUnchanged(before);
}

TEST_F(PermissionFaultTest, NeverAnsweredAtInstallWaitsAndTouchesNothing) {
    const auto update = installBaselineAndPackUpdate(10'000, 50'000, 20'000);
    const Tree before = filesTree();
    auto run = session(update);
    run->load();
    run->device().setPermissionBehaviour(PermissionBehaviour::Never);
    // Drops the writes recorded during the load; otherwise its ready text would make the check for
    // an empty Message list fail.
    run->gui().writesClear();
    Installer::Install(run->gui());
    EXPECT_FALSE(run->runToEnd(600));
    EXPECT_EQ(run->state(), "Installing");
    EXPECT_TRUE(run->gui().valuesOf("Message").empty());
    // Extracted files go to Install first, so its absence shows that extraction has not begun.
    EXPECT_FALSE(fs::exists(files() / "Install"));
    run.reset();
    expectDeviceUnchanged(before);
}

TEST_F(PermissionFaultTest, DeniedAtInstallStillInstalls) {
    const auto update = installBaselineAndPackUpdate(10'000, 50'000, 20'000);
    // Denied stays in force for the whole session and so answers both requests, at start-up and at
    // Install.
    auto run = session(update, PermissionBehaviour::Denied);
    run->load();
    run->pressInstall();
    EXPECT_EQ(run->message(), completedText());
    run.reset();
    // The completed text alone would not prove a replacement; the installed core must now hold the
    // content of 1.1.
    EXPECT_EQ(readFile(files() / "Assets" / "core"), m_sources["core-1.1.raw"]);
}

}  // namespace
}  // namespace installer::testing
