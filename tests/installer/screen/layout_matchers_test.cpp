// The layout matchers, stepped frame by frame in a scene of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/scene.h"
#include "installer/match_height.h"
#include "installer/match_width.h"

namespace installer {
namespace {

// Checks that MatchHeight and MatchWidth carry the size of one widget over to another each time a
// frame runs. MatchHeight writes the followed height plus a padding, capped at a maximum, as the
// preferred height; MatchWidth changes the width of the rectangle and nothing else. The tests
// resize the followed widget, run a frame and read the result from self. With nothing to follow,
// or once the followed widget is destroyed, the values already there stay.
class LayoutMatchersTest : public ::testing::Test {
protected:
    LayoutMatchersTest()
        : scene(std::make_shared<engine::ManualClock>()),
          followed(scene.root().addChild("Followed")),
          self(scene.root().addChild("Self")) {
        // Point anchors: a rectangle's size is its size delta.
        followed.rect().setSizeDelta({120.0f, 200.0f});
    }

    void setFollowedHeight(float height) { followed.rect().setSizeDelta({120.0f, height}); }

    // The scene owns the two widgets and must stay declared before the references, which are
    // initialised from it.
    engine::Scene scene;
    engine::Widget& followed;
    engine::Widget& self;
};

struct HeightCase {
    float followedHeight;
    float maxHeight;
    float padding;
    float expected;
};

// The padding is added before the cap: 449 + 10 = 459 stays, 450 + 10 meets 460 exactly and 451 +
// 10 = 461 is cut to 460. There is no lower limit, so -50 gives -40.
TEST_F(LayoutMatchersTest, PreferredHeightIsFollowedPlusPadding) {
    // A NaN height has to end at the maximum. Every ordering comparison with NaN is false, so
    // turning the comparison in MatchHeight round could let NaN through to the layout.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HeightCase cases[] = {
        {200.0f, 460.0f, 10.0f, 210.0f},  {450.0f, 460.0f, 10.0f, 460.0f},
        {449.0f, 460.0f, 10.0f, 459.0f},  {451.0f, 460.0f, 10.0f, 460.0f},
        {5000.0f, 460.0f, 10.0f, 460.0f}, {nan, 460.0f, 10.0f, 460.0f},
        {0.0f, 460.0f, 10.0f, 10.0f},     {-50.0f, 460.0f, 10.0f, -40.0f},
        {100.0f, 300.0f, 20.0f, 120.0f},  {290.0f, 300.0f, 20.0f, 300.0f},
        {100.0f, 460.0f, 0.0f, 100.0f},
    };
    for (const auto& c : cases) {
        // A scene for each row, so that no height from an earlier row can pass for the result of
        // this one.
        engine::Scene local(std::make_shared<engine::ManualClock>());
        auto& source = local.root().addChild("Followed");
        source.rect().setSizeDelta({10.0f, c.followedHeight});
        auto& target = local.root().addChild("Self");
        target.addComponent<MatchHeight>(engine::WidgetRef<engine::Widget>(source), c.maxHeight,
                                         c.padding);
        local.frame();
        // Stops before the dereference below if the matcher set no height.
        ASSERT_TRUE(target.explicitPreferredHeight().has_value()) << c.followedHeight;
        EXPECT_FLOAT_EQ(*target.explicitPreferredHeight(), c.expected)
            << "followed " << c.followedHeight << ", max " << c.maxHeight << ", padding "
            << c.padding;
    }
}

// Other tests here build MatchHeight without limits and count on these values, as in 200 + 10 =
// 210.
TEST_F(LayoutMatchersTest, NewComponentStartsWithTheDefaults) {
    const MatchHeight matcher;
    EXPECT_EQ(matcher.maxHeight(), 460.0f);
    EXPECT_EQ(matcher.padding(), 10.0f);
}

TEST_F(LayoutMatchersTest, HeightFollowsEveryFrame) {
    self.addComponent<MatchHeight>(engine::WidgetRef<engine::Widget>(followed));
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 210.0f);
    // The sum is made anew from the followed height each time; adding to the previous result would
    // give 220, 230 and 240.
    for (int frame = 0; frame < 3; ++frame) {
        scene.frame();
        EXPECT_EQ(self.explicitPreferredHeight(), 210.0f);
    }
    setFollowedHeight(300.0f);
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 310.0f);
    // The height goes down as well as up: 20 + 10 = 30, although 310 was set before.
    setFollowedHeight(20.0f);
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 30.0f);
}

TEST_F(LayoutMatchersTest, NothingToFollowChangesNothing) {
    // Set beforehand so that an unwanted write, even of a plausible default, would be noticed.
    self.setPreferredHeight(77.0f);
    self.addComponent<MatchHeight>();
    self.addComponent<MatchWidth>();
    const float width = self.rect().width();
    scene.frame();
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 77.0f);
    EXPECT_EQ(self.rect().width(), width);
}

// The last values taken while the widget lived remain, 200 + 10 = 210 and 120; they do not fall
// back to zero or to unset.
TEST_F(LayoutMatchersTest, DestroyedWidgetIsNoLongerFollowed) {
    self.addComponent<MatchHeight>(engine::WidgetRef<engine::Widget>(followed));
    self.addComponent<MatchWidth>(engine::WidgetRef<engine::Widget>(followed));
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 210.0f);
    EXPECT_EQ(self.rect().width(), 120.0f);
    followed.destroy();
    scene.frame();
    scene.frame();
    EXPECT_EQ(self.explicitPreferredHeight(), 210.0f);
    EXPECT_EQ(self.rect().width(), 120.0f);
}

// With stretched anchors the size delta is no longer the width itself, so copying the followed
// delta would not do. The resulting width is compared, for zero and fractional values too.
TEST_F(LayoutMatchersTest, WidthFollowsAndKeepsTheAnchors) {
    const float widths[] = {120.0f, 0.0f, 333.5f, 800.0f};
    // Stretched across the parent: the width is set through the size delta, anchors stay.
    self.rect().setAnchors({0.0f, 0.25f}, {1.0f, 0.25f});
    self.addComponent<MatchWidth>(engine::WidgetRef<engine::Widget>(followed));
    for (const float width : widths) {
        followed.rect().setSizeDelta({width, 50.0f});
        scene.frame();
        EXPECT_FLOAT_EQ(self.rect().width(), width);
        // Moving the anchors could give the same width, but self would then stop stretching with
        // its parent.
        EXPECT_EQ(self.rect().anchorMin(), (engine::Vec2{0.0f, 0.25f}));
        EXPECT_EQ(self.rect().anchorMax(), (engine::Vec2{1.0f, 0.25f}));
    }
}

// Self starts at 10 by 42 and follows a widget of 120 by 200. The size delta holds both values, so
// writing the width must carry the 42 along unchanged.
TEST_F(LayoutMatchersTest, WidthLeavesTheHeightAlone) {
    self.rect().setSizeDelta({10.0f, 42.0f});
    self.addComponent<MatchWidth>(engine::WidgetRef<engine::Widget>(followed));
    scene.frame();
    EXPECT_EQ(self.rect().width(), 120.0f);
    EXPECT_EQ(self.rect().height(), 42.0f);
}

}  // namespace
}  // namespace installer
