// The window front end rendered offscreen: the ready, installing and completed screens are
// drawn, are not blank and differ from each other; `run --screenshot` writes such a frame.
#include "hosts/window_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/clock.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/services.h"
#include "fresh_services.h"
#include "hosts/installer_scene.h"
#include "hosts/sdl_window.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;
using installer::InstallerGUIState;

std::size_t distinctColours(const Image& image) {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        colours.insert(static_cast<std::uint32_t>(image.rgba[i]) << 16 |
                       static_cast<std::uint32_t>(image.rgba[i + 1]) << 8 | image.rgba[i + 2]);
    }
    return colours.size();
}

double differingShare(const Image& a, const Image& b) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] ||
            a.rgba[i + 2] != b.rgba[i + 2]) {
            ++differing;
        }
    }
    return static_cast<double>(differing) / static_cast<double>(a.rgba.size() / 4);
}

WindowOptions offscreenAt(float scale) {
    WindowOptions options;
    options.offscreen = true;
    options.scale = scale;
    return options;
}

// The window host rendering the installer's scene offscreen at a scale, on a manual clock.
struct WindowRun {
    explicit WindowRun(float scale) : window(offscreenAt(scale)) {}

    // The frame after a few more, which settle its layout.
    std::optional<Image> capture() {
        for (int i = 0; i < 3; ++i) {
            loop.runFrame();
        }
        host.requestCapture();
        loop.runFrame();
        return host.takeCapture();
    }

    engine::ScopedServices services{freshServicesWithoutBridge()};
    SdlWindow window;
    InstallerScene scene{std::make_shared<engine::ManualClock>()};
    WindowHost host{scene, window};
    engine::FrameLoop loop{scene.scene(), host};
};

class WindowHostTest : public ::testing::Test, public WindowRun {
protected:
    WindowHostTest() : WindowRun(1.0f) {}

    Image capture() {
        std::optional<Image> image = WindowRun::capture();
        EXPECT_TRUE(image.has_value());
        return image.value_or(Image{});
    }
};

TEST_F(WindowHostTest, ReadyInstallingAndCompletedScreensDiffer) {
    installer::AppInstaller& app = scene.app();
    loop.runFrame();
    app.Title(u"Lanternfall Part 1");
    app.Message(u"Package is ready to be installed.\n\nPress 'Install' to continue.");
    app.SetButtonState(true);
    app.State(InstallerGUIState::ReadyToInstall);
    const Image ready = capture();

    app.State(InstallerGUIState::Installing);
    app.Progress(0.42f);
    app.InstallText(u"Done: 1/4\n5.25MB/12.50MB");
    const Image installing = capture();

    app.State(InstallerGUIState::ReadyToInstall);
    app.Progress(1.0f);
    app.Message(
        u"Assets successfully extracted.\nInstaller packages can now be removed to save "
        u"space.\nPress 'Install' to continue.");
    const Image completed = capture();

    for (const Image* image : {&ready, &installing, &completed}) {
        EXPECT_EQ(image->width, static_cast<int>(kPhoneWidth));
        EXPECT_EQ(image->height, static_cast<int>(kPhoneHeight));
        EXPECT_GT(distinctColours(*image), 30u);  // text, buttons and cards, not a flat fill
    }
    EXPECT_GT(differingShare(ready, installing), 0.2);  // the overlay dims the whole screen
    EXPECT_GT(differingShare(installing, completed), 0.2);
    EXPECT_GT(differingShare(ready, completed), 0.002);  // another message
}

TEST_F(WindowHostTest, EnterPressesTheVisibleButton) {
    installer::AppInstaller& app = scene.app();
    loop.runFrame();
    app.SetButtonState(true);
    app.State(InstallerGUIState::Information);
    EXPECT_EQ(scene.pressableButton(), nullptr);
    app.State(InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(scene.pressableButton(), &scene.installButton());
}

// A run that lost its permission keeps the overlay up and offers the request button: the buttons
// are drawn above the dimming, in their own colours, where the pointer reaches them.
TEST_F(WindowHostTest, ButtonsOfferedDuringARunLieAboveTheOverlay) {
    installer::AppInstaller& app = scene.app();
    loop.runFrame();
    app.State(InstallerGUIState::Installing);
    app.SetButtonState(false);
    const Image image = capture();
    const engine::Box box = scene.requestButton().rect().screenBox();
    const auto at = (static_cast<std::size_t>(box.y + box.height / 2.0f) *
                         static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(box.x + 6.0f)) *
                    4u;
    ASSERT_LT(at + 2, image.rgba.size());
    // The accent blue of a primary button, not its dimmed shade.
    EXPECT_GT(image.rgba[at + 2], 200) << int{image.rgba[at]} << "," << int{image.rgba[at + 1]};
    EXPECT_GT(image.rgba[at + 1], 100);
}

// Tab moves the focus over the buttons that can be pressed, Enter and Space press it.
TEST_F(WindowHostTest, TabMovesTheFocusAndEnterOrSpacePressesIt) {
    installer::AppInstaller& app = scene.app();
    loop.runFrame();
    int installs = 0;
    scene.installButton().addOnClick([&installs] { ++installs; });
    app.SetButtonState(true);
    app.State(InstallerGUIState::ReadyToInstall);
    WindowInput backTab;
    backTab.focusMove = -1;
    WindowInput tab;
    tab.focusMove = 1;
    WindowInput enter;
    enter.enter = true;
    WindowInput space;
    space.space = true;
    host.deliver(backTab);  // from the end: Exit
    host.deliver(backTab);  // Install
    host.deliver(enter);
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(scene.scene().quitRequested());
    app.SetButtonState(true);
    app.State(InstallerGUIState::Information);  // Install cannot be pressed: Exit alone
    host.deliver(tab);
    host.deliver(space);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(scene.scene().quitRequested());
}

TEST_F(WindowHostTest, FramesAreWrittenAsPng) {
    loop.runFrame();
    const Image frame = capture();
    const fs::path file =
        fs::temp_directory_path() / ("window-host-" + std::to_string(::getpid()) + ".png");
    writePng(frame, file);
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    fs::remove(file);
    const std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), head.begin()));
    const auto be32 = [&head](std::size_t at) {
        return static_cast<int>(head[at]) << 24 | static_cast<int>(head[at + 1]) << 16 |
               static_cast<int>(head[at + 2]) << 8 | static_cast<int>(head[at + 3]);
    };
    EXPECT_EQ(be32(16), frame.width);
    EXPECT_EQ(be32(20), frame.height);
    EXPECT_THROW(writePng(Image{}, file), std::runtime_error);
    EXPECT_THROW(writePng(frame, fs::path("/nonexistent-dir/x.png")), std::runtime_error);
}

// The pixels of a box that stand out from the dark screen as text does.
int inkIn(const Image& image, float left, float top, float right, float bottom) {
    int ink = 0;
    for (int y = static_cast<int>(top); y < static_cast<int>(std::ceil(bottom)) && y < image.height;
         ++y) {
        for (int x = static_cast<int>(left);
             x < static_cast<int>(std::ceil(right)) && x < image.width; ++x) {
            const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
            ink += std::max({image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]}) > 90;
        }
    }
    return ink;
}

// A scale given on the command line is kept; when the window would not fit, one line says so.
TEST(WindowScaleFit, AScaleThatCannotFitSaysSo) {
    const WindowOptions phone;
    EXPECT_EQ(scaleDoesNotFit(4.0f, phone, 1280, 800),
              "--scale 4 makes a 1600x3200 window, larger than the screen's 1280x800; it fits up "
              "to --scale 0.9");
    EXPECT_EQ(scaleDoesNotFit(0.54f, phone, 320, 480), std::nullopt);
    EXPECT_EQ(scaleDoesNotFit(1.0f, phone, 1920, 1080), std::nullopt);
    EXPECT_NEAR(fittingScale(phone, 320, 480), 0.54f, 0.001f);
}

// At every scale, each row of text that the host laid out lies inside the clip it was drawn in
// (no line cut off at the bottom of its box) and left ink in the frame where it was laid out.
class WindowScaleTest : public ::testing::TestWithParam<float> {};

TEST_P(WindowScaleTest, EveryLaidOutRowIsWholeAndDrawn) {
    WindowRun run(GetParam());
    run.loop.runFrame();
    installer::AppInstaller& app = run.scene.app();
    app.Title(u"Lanternfall Part 1");
    app.Message(
        u"Package is ready to be installed. During installation, your phone may ask permission "
        u"to install the application. When this occurs, please accept to continue.\n\nFree "
        u"storage space required: 255.88KB\n\nPress 'Install' to continue.\n\nInstaller "
        u"packages can be removed to save space after installation is complete.");
    app.SetButtonState(true);
    app.State(InstallerGUIState::ReadyToInstall);
    const std::optional<Image> image = run.capture();
    ASSERT_TRUE(image.has_value());
    ASSERT_GT(run.host.drawnRows().size(), 8u);
    bool sawLastLine = false;
    for (const WindowHost::DrawnRow& row : run.host.drawnRows()) {
        const auto [left, top, right, bottom] = row.rect;
        EXPECT_GE(top, row.clip[1]) << row.text;
        EXPECT_LE(bottom, row.clip[3]) << row.text;
        EXPECT_LE(right, row.clip[2] + 0.5f) << row.text;
        sawLastLine = sawLastLine || row.text.ends_with("installation is complete.");
        const int ink = inkIn(*image, left, top, right, bottom);
        EXPECT_TRUE(row.text.empty() || ink > 0) << row.text;
        std::size_t blank = 0;
        for (const auto& [glyphLeft, glyphRight] : row.glyphs) {
            blank += inkIn(*image, glyphLeft, top, glyphRight, bottom) == 0 ? 1u : 0u;
        }
        EXPECT_EQ(blank, 0u) << row.text;
    }
    EXPECT_TRUE(sawLastLine);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowScaleTest,
                         ::testing::Values(0.5f, 0.54f, 0.7f, 1.0f, 1.5f, 4.0f),
                         [](const ::testing::TestParamInfo<float>& scale) {
                             return "x" + std::to_string(static_cast<int>(scale.param * 100.0f));
                         });

TEST(RunScreenshotTest, RunWritesTheFrameAfterTheGivenFrames) {
    std::string pattern = (fs::temp_directory_path() / "screenshot-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path png = dir / "shot.png";
    const std::string command = std::string("'") + GI_GAME_INSTALLER +
                                "' run --write-speed 0 --scale 1 --frames 5 --screenshot '" +
                                png.string() + "' --device '" + (dir / "device").string() +
                                "' </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_TRUE(fs::is_regular_file(png));
    EXPECT_GT(fs::file_size(png), 1000u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace hosts
