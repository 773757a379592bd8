// The speed and time left of an install run, stepped frame by frame on a manual clock.
#include "hosts/transfer_rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "brisk/text/utf.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/services.h"
#include "fresh_services.h"

namespace hosts {
namespace {

TEST(TransferTextTest, SpeedInUnitsOf1024AndTimeRoundedUp) {
    const struct {
        double bytesPerSecond;
        double secondsLeft;
        const char* expected;
    } cases[] = {
        {12.4 * 1048576.0, 42.0, "12.4 MB/s, about 0:42 left"},
        {850.0 * 1024.0, 3723.2, "850.0 KB/s, about 1:02:04 left"},
        {512.0, 0.5, "512 B/s, about 0:01 left"},
        {3.0 * 1073741824.0, 61.0, "3.0 GB/s, about 1:01 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferText(c.bytesPerSecond, c.secondsLeft), c.expected);
    }
}

// The overlay of an install run, on a scene stepped by hand on a manual clock.
class TransferRateTest : public ::testing::Test {
protected:
    engine::ScopedServices scoped{freshServicesWithoutBridge()};
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Scene scene{clock};
    engine::Panel& overlay = scene.root().addChild<engine::Panel>("Overlay");
    engine::Slider& bar = overlay.addChild<engine::Slider>("Bar");
    engine::TextLabel& text = overlay.addChild<engine::TextLabel>("Speed");
};

// A run of 1 MiB at an eighth a second: nothing for its first second, then the speed and the
// time left; nothing again once the overlay is hidden.
TEST_F(TransferRateTest, ShownOnceMeaningfulAndGoneWithTheOverlay) {
    scene.root().addComponent<TransferRate>(overlay, bar, text, [] { return 1048576.0; });
    const auto shown = [this] { return brisk::text::toUtf8(text.text()); };
    for (int frame = 0; frame <= 16; ++frame) {
        bar.setValueWithoutNotify(static_cast<float>(frame) / 64.0f);
        scene.frame();
        if (frame < 8) {
            EXPECT_EQ(shown(), "") << frame;
        }
        clock->advance(0.125);
    }
    EXPECT_EQ(shown(), "128.0 KB/s, about 0:06 left");
    overlay.hide();
    scene.frame();
    EXPECT_EQ(shown(), "");
}

// A full installer's run of a game of 1,000,000 bytes with 550,000 installed before: the bar
// waits at 0 for a few frames, jumps to 55%, the runtime's 50,000 bytes land at once, and the
// bundles write 40,000 bytes a second. Whenever the figures are shown, both are within a tenth
// of the truth, worked out here from the run's own schedule.
TEST_F(TransferRateTest, CountsOnlyTheBytesWrittenDuringTheRun) {
    constexpr double kGame = 1000000.0;
    constexpr double kBefore = 550000.0;
    constexpr double kRuntime = 50000.0;
    constexpr double kRate = 40000.0;
    const auto& rate =
        scene.root().addComponent<TransferRate>(overlay, bar, text, [] { return kGame; });
    constexpr double kFrame = 1.0 / 60.0;
    constexpr int kFiguresFrame = 3;
    int shownFrames = 0;
    for (int frame = 0;; ++frame) {
        const double writing = (frame - kFiguresFrame) * kFrame;  // seconds the bundles wrote
        double installed = 0.0;
        if (frame >= kFiguresFrame) {
            installed = kBefore + (frame >= kFiguresFrame + 2 ? kRuntime : 0.0) + kRate * writing;
        }
        if (installed >= kGame) {
            break;
        }
        bar.setValueWithoutNotify(static_cast<float>(installed / kGame));
        scene.frame();
        if (const auto& estimate = rate.estimate()) {
            ++shownFrames;
            const double left = (kGame - installed) / kRate;
            EXPECT_NEAR(estimate->bytesPerSecond, kRate, kRate / 10.0) << frame;
            EXPECT_NEAR(estimate->secondsLeft, left, left / 10.0) << frame;
        }
        clock->advance(kFrame);
    }
    // Shown from a second into the writing to the end, about 8.75 seconds.
    EXPECT_GT(shownFrames, 7 * 60);
}

// A resumed run of four bundles: each finds a tenth of the game kept by the run a kill ended, one
// after the other as each has read its file back, while 40,000 bytes a second are written. The
// kept parts are progress, not speed: the speed shown is the writing's alone.
TEST_F(TransferRateTest, WhatAnEarlierRunKeptIsNoPartOfTheSpeed) {
    constexpr double kGame = 1000000.0;
    constexpr double kRate = 40000.0;
    float kept = 0.0f;
    const auto& rate = scene.root().addComponent<TransferRate>(
        overlay, bar, text, [] { return kGame; }, [&kept] { return kept; });
    constexpr double kFrame = 1.0 / 60.0;
    for (int frame = 0; frame < 4 * 60; ++frame) {
        kept = 0.1f * static_cast<float>(std::min(4, frame / 20));
        bar.setValueWithoutNotify(kept + static_cast<float>(kRate * frame * kFrame / kGame));
        scene.frame();
        clock->advance(kFrame);
    }
    ASSERT_TRUE(rate.estimate().has_value());
    EXPECT_NEAR(rate.estimate()->bytesPerSecond, kRate, kRate / 10.0);
}

}  // namespace
}  // namespace hosts
