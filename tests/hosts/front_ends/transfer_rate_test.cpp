// The speed and time left of an install run, stepped frame by frame on a manual clock.
#include "hosts/transfer_rate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brisk/text/utf.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/services.h"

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

// A run of 1 MiB at an eighth a second: nothing for its first second, then the speed and the
// time left; nothing again once the overlay is hidden.
TEST(TransferRateTest, ShownOnceMeaningfulAndGoneWithTheOverlay) {
    engine::Services services;
    services.log = engine::ExceptionLog::capturing();
    engine::ScopedServices scoped(std::move(services));
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scene scene(clock);
    auto& overlay = scene.root().addChild<engine::Panel>("Overlay");
    auto& bar = overlay.addChild<engine::Slider>("Bar");
    auto& text = overlay.addChild<engine::TextLabel>("Speed");
    scene.root().addComponent<TransferRate>(overlay, bar, text, [] { return 1048576.0; });
    const auto shown = [&text] { return brisk::text::toUtf8(text.text()); };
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

// A resumed run whose first frames find half the work kept: the jump is progress, not speed, so
// the speed is that of the frames this run extracts, and the time left that of what is left.
TEST(TransferRateTest, WhatAnEarlierRunDidIsNoPartOfTheSpeed) {
    engine::Services services;
    services.log = engine::ExceptionLog::capturing();
    engine::ScopedServices scoped(std::move(services));
    auto clock = std::make_shared<engine::ManualClock>();
    engine::Scene scene(clock);
    auto& overlay = scene.root().addChild<engine::Panel>("Overlay");
    auto& bar = overlay.addChild<engine::Slider>("Bar");
    auto& text = overlay.addChild<engine::TextLabel>("Speed");
    float kept = 0.0f;
    scene.root().addComponent<TransferRate>(
        overlay, bar, text, [] { return 1048576.0; }, [&kept] { return kept; });
    for (int frame = 0; frame <= 16; ++frame) {
        kept = frame == 0 ? 0.0f : 0.5f;
        bar.setValueWithoutNotify(frame == 0 ? 0.0f : 0.5f + static_cast<float>(frame) / 64.0f);
        scene.frame();
        clock->advance(0.125);
    }
    EXPECT_EQ(brisk::text::toUtf8(text.text()), "128.0 KB/s, about 0:02 left");
}

}  // namespace
}  // namespace hosts
