// The phone layout of the installer scene with the engine's monospace text measure: the message
// area follows its text up to its limit and then scrolls, the text is as wide as its area, and
// the buttons a person can press.
#include "hosts/installer_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/services.h"
#include "fresh_services.h"
#include "installer/file_utils.h"
#include "installer/installer.h"
#include "installer/installer_state.h"
#include "installer/process_state.h"

namespace hosts {
namespace {

class InstallerSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_services.emplace(freshServicesWithoutBridge());
        scene = std::make_unique<InstallerScene>(std::make_shared<engine::ManualClock>());
        frames(2);
    }
    void TearDown() override {
        scene.reset();
        m_services.reset();
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            scene->scene().frame();
        }
    }
    // A text arrives; its frame lays it out, before it is drawn.
    void showMessage(const std::u16string& text) {
        scene->app().Message(text);
        frames(1);
    }

    std::unique_ptr<InstallerScene> scene;

private:
    std::optional<engine::ScopedServices> m_services;
};

TEST_F(InstallerSceneTest, MessageAreaGrowsWithItsTextUpToTheLimitThenScrolls) {
    engine::Widget& view = scene->messageView();
    engine::Widget& viewport = scene->messageViewport();
    engine::TextLabel& text = scene->message();
    float previous = 0.0f;
    for (int sentences = 1; sentences <= 64; sentences *= 2) {
        std::u16string message;
        for (int i = 0; i < sentences; ++i) {
            message += u"Installer packages can be removed to save space. ";
        }
        showMessage(message);
        const float textHeight = text.rect().height();
        const float viewHeight = view.rect().height();
        EXPECT_GT(textHeight, 0.0f);
        EXPECT_FLOAT_EQ(text.rect().width(), viewport.rect().width());
        if (textHeight + 28.0f < 460.0f) {
            // Grows: the text, its padding, and nothing to scroll.
            EXPECT_FLOAT_EQ(viewHeight, textHeight + 28.0f) << sentences;
            EXPECT_LE(textHeight, viewport.rect().height() + 0.01f);
        } else {
            // Stops at the limit; the text is taller than the viewport and scrolls.
            EXPECT_FLOAT_EQ(viewHeight, 460.0f) << sentences;
            EXPECT_GT(textHeight, viewport.rect().height());
        }
        EXPECT_GE(viewHeight, previous);
        previous = viewHeight;
    }
    EXPECT_FLOAT_EQ(previous, 460.0f);
}

TEST_F(InstallerSceneTest, TheFirstFrameIsLaidOutAtItsWidth) {
    InstallerScene fresh(std::make_shared<engine::ManualClock>());
    fresh.scene().frame();
    EXPECT_FLOAT_EQ(fresh.message().rect().width(), fresh.messageViewport().rect().width());
    EXPECT_FLOAT_EQ(fresh.messageView().rect().height(), fresh.message().rect().height() + 28.0f);
}

// On a small display the message area ends above the buttons, and its text scrolls.
TEST_F(InstallerSceneTest, OnASmallDisplayTheMessageScrollsAboveTheButtons) {
    scene->scene().setScreenSize({320.0f, 480.0f});
    scene->app().SetButtonState(true);
    std::u16string message;
    for (int i = 0; i < 12; ++i) {
        message += u"Installer packages can be removed to save space. ";
    }
    showMessage(message);
    const engine::Box view = scene->messageView().rect().screenBox();
    const engine::Box install = scene->installButton().rect().screenBox();
    EXPECT_LE(view.y + view.height, install.y);
    EXPECT_GT(scene->message().rect().height(), scene->messageViewport().rect().height());
}

TEST_F(InstallerSceneTest, LaidOutForAPhoneInPortrait) {
    scene->app().SetButtonState(true);
    showMessage(u"Package is ready to be installed.");
    const engine::Box title = scene->title().rect().screenBox();
    const engine::Box view = scene->messageView().rect().screenBox();
    const engine::Box install = scene->installButton().rect().screenBox();
    const engine::Box exit = scene->exitButton().rect().screenBox();
    EXPECT_LT(title.y + title.height, view.y + 0.01f);
    EXPECT_LT(view.y + view.height, install.y);
    EXPECT_LT(install.y + install.height, exit.y);
    EXPECT_LE(exit.y + exit.height, kPhoneHeight);
    EXPECT_FLOAT_EQ(install.width, kPhoneWidth - 48.0f);

    scene->app().State(installer::InstallerGUIState::Installing);
    frames(2);
    const engine::Box bar = scene->progressBar().rect().screenBox();
    EXPECT_GT(bar.width, 0.0f);
    EXPECT_GT(bar.y, kPhoneHeight / 4.0f);
    EXPECT_LT(bar.y, kPhoneHeight * 3.0f / 4.0f);
}

TEST_F(InstallerSceneTest, PressableButtonIsTheShownOneThatCanBePressed) {
    installer::AppInstaller& app = scene->app();
    app.SetButtonState(false);
    EXPECT_EQ(scene->pressableButton(), &scene->requestButton());
    app.SetButtonState(true);
    app.State(installer::InstallerGUIState::Information);
    EXPECT_EQ(scene->pressableButton(), nullptr);
    app.State(installer::InstallerGUIState::ReadyToInstall);
    EXPECT_EQ(scene->pressableButton(), &scene->installButton());
    app.State(installer::InstallerGUIState::Installing);
    EXPECT_EQ(scene->pressableButton(), nullptr);
}

TEST_F(InstallerSceneTest, ButtonsCallTheScreensHandlers) {
    scene->exitButton().click();
    EXPECT_EQ(scene->scene().exitCode(), 0);
    // Without permission the Install and request buttons both start a new start-up routine,
    // which asks again and ends with the permission error (no bridge here).
    scene->app().SetButtonState(false);
    scene->app().Message(u"x");
    ASSERT_TRUE(scene->requestButton().click());
    EXPECT_TRUE(scene->app().Message().starts_with(u"Error:\n"));
}

}  // namespace
}  // namespace hosts
