/*
 * Builds small widget trees under a Scene's root and checks what their state, geometry and events
 * come to. Tests keep the references that addChild returns, change the widgets through them and
 * read the result back from the same objects. Visibility, sizes and screen boxes are read straight
 * after a change, while stacked layout and the removal of destroyed widgets are checked after
 * scene.frame(). Expected sizes can be worked out by hand from the anchors, the size deltas and a
 * measure with fixed character widths.
 */
#include "engine/widget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/clock.h"
#include "engine/panel.h"
#include "engine/rich_text.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "engine/text_measure.h"

namespace engine {

// Stays in the namespace of Box and outside the unnamed one, because GoogleTest finds it by
// argument-dependent lookup. A failed box comparison then shows its four numbers.
void PrintTo(const Box& box, std::ostream* out) {
    *out << "{" << box.x << ", " << box.y << ", " << box.width << ", " << box.height << "}";
}

namespace {

class WidgetTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so no widget, screen size or text
    // measure carries over to the next.
    Scene scene{std::make_shared<ManualClock>()};
};

TEST_F(WidgetTest, ChildIsVisibleOnlyWhenEveryAncestorIsActive) {
    auto& overlay = scene.root().addChild<Panel>("Overlay");
    auto& box = overlay.addChild("Box");
    auto& label = box.addChild<TextLabel>("Label");
    struct Case {
        bool overlay, box, label, visible;
    };
    // The rows switch off one level at a time and then all three, so a visibility check that
    // skipped a level would fail on its row.
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false},
                          {false, false, false, false}};
    for (const auto& c : cases) {
        c.overlay ? overlay.show() : overlay.hide();
        box.setActive(c.box);
        label.setActive(c.label);
        EXPECT_EQ(label.activeInHierarchy(), c.visible) << c.overlay << c.box << c.label;
        // The widget's own flag is independent of its ancestors: in the second row the label stays
        // active itself while the hidden overlay makes it invisible.
        EXPECT_EQ(label.activeSelf(), c.label);
        EXPECT_EQ(overlay.shown(), c.overlay);
    }
}

TEST_F(WidgetTest, FindsChildrenByNameAndPath) {
    auto& overlay = scene.root().addChild("Overlay");
    auto& bar = overlay.addChild<Slider>("Bar");
    EXPECT_EQ(scene.root().find("Overlay"), &overlay);
    EXPECT_EQ(scene.root().find("Overlay/Bar"), &bar);
    EXPECT_EQ(scene.root().find("Overlay/Missing"), nullptr);
    // A bare name matches direct children; a grandchild needs the path from the widget that is
    // asked.
    EXPECT_EQ(scene.root().find("Bar"), nullptr);
    EXPECT_EQ(bar.parent(), &overlay);
    EXPECT_EQ(bar.name(), "Bar");
}

TEST_F(WidgetTest, RectSizeFollowsAnchorsAndParent) {
    scene.setScreenSize({800.0f, 600.0f});
    EXPECT_EQ(scene.root().rect().size(), (Vec2{800.0f, 600.0f}));
    auto& panel = scene.root().addChild("Panel");
    panel.rect().setAnchors({0.0f, 0.0f}, {0.5f, 1.0f});
    panel.rect().setSizeDelta({-20.0f, -100.0f});
    // Size is the anchored share of the parent plus the size delta: 0.5 * 800 - 20 = 380 wide and
    // 1.0 * 600 - 100 = 500 high.
    EXPECT_EQ(panel.rect().size(), (Vec2{380.0f, 500.0f}));
    scene.setScreenSize({400.0f, 300.0f});
    // The same anchors and deltas follow the new screen without a frame in between: 200 - 20 = 180
    // and 300 - 100 = 200.
    EXPECT_EQ(panel.rect().size(), (Vec2{180.0f, 200.0f}));
}

TEST_F(WidgetTest, SetHorizontalSizeKeepsTheAnchors) {
    scene.setScreenSize({800.0f, 600.0f});
    auto& panel = scene.root().addChild("Panel");
    // The rows cover anchors at one point, across the whole parent and across half of it. To reach
    // the wanted width the size delta has to become 250, then 300 - 800 = -500, then 0 - 400 =
    // -400.
    const struct {
        Vec2 min, max;
        float size;
    } cases[] = {{{0.5f, 0.5f}, {0.5f, 0.5f}, 250.0f},
                 {{0.0f, 0.0f}, {1.0f, 1.0f}, 300.0f},
                 {{0.25f, 0.0f}, {0.75f, 1.0f}, 0.0f}};
    for (const auto& c : cases) {
        panel.rect().setAnchors(c.min, c.max);
        // Read after setAnchors, which itself changes the height by changing the vertical span;
        // the comparison is meant for the horizontal resize alone.
        const float heightBefore = panel.rect().height();
        panel.rect().setSizeWithCurrentAnchors(Axis::Horizontal, c.size);
        EXPECT_FLOAT_EQ(panel.rect().width(), c.size);
        EXPECT_EQ(panel.rect().anchorMin(), c.min);
        EXPECT_EQ(panel.rect().anchorMax(), c.max);
        EXPECT_FLOAT_EQ(panel.rect().height(), heightBefore);
    }
}

TEST_F(WidgetTest, ScreenBoxPlacesThePivotAtTheAnchorsPlusPosition) {
    scene.setScreenSize({800.0f, 600.0f});
    auto& panel = scene.root().addChild("Panel");
    panel.rect().setAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    panel.rect().setSizeDelta({200.0f, 100.0f});
    panel.rect().setAnchoredPosition({10.0f, -20.0f});
    // The anchors meet at (400, 300) and the position moves the pivot to (410, 280). With the
    // pivot in the middle, half the size comes off: 410 - 100 = 310 and 280 - 50 = 230.
    EXPECT_EQ(panel.rect().screenBox(), (Box{310.0f, 230.0f, 200.0f, 100.0f}));
    auto& child = panel.addChild("Child");
    child.rect().setAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
    child.rect().setPivot({0.0f, 0.0f});
    child.rect().setSizeDelta({0.0f, 30.0f});
    // The child spans the panel's full width of 200 and adds its own 30 of height. Its pivot is
    // its (0, 0) corner, so it starts exactly where the panel's box starts.
    EXPECT_EQ(child.rect().screenBox(), (Box{310.0f, 230.0f, 200.0f, 30.0f}));
}

// Covers the edges of wrapping: empty text has no line, a final newline opens one more, and a word
// longer than the line is split, so 12 letters in 5 columns take 5 + 5 + 2. A short word before
// such a long one keeps a line to itself, and zero columns still count one character per line.
TEST_F(WidgetTest, MonospaceMeasureCountsWrappedLines) {
    const struct {
        std::u16string_view text;
        int columns;
        int lines;
    } cases[] = {{u"", 10, 0},
                 {u"hello", 10, 1},
                 {u"hello world", 10, 2},
                 {u"hello world", 11, 1},
                 {u"a\nb", 10, 2},
                 {u"a\n\nb", 10, 3},
                 {u"trailing\n", 10, 2},
                 {u"abcdefghijkl", 5, 3},
                 {u"ab abcdefghijkl", 5, 4},
                 {u"x", 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(MonospaceTextMeasure::lineCount(c.text, c.columns), c.lines)
            << std::string(c.text.begin(), c.text.end()) << " / " << c.columns;
    }
    const MonospaceTextMeasure measure(0.5f, 1.25f);
    // 16 px font: 8 px per character, 20 px per line; 80 px hold 10 characters.
    EXPECT_FLOAT_EQ(measure.height(u"hello world", 16.0f, 80.0f), 40.0f);
    // No usable width: one character per line, the space absorbed by the break.
    EXPECT_FLOAT_EQ(measure.height(u"hello world", 16.0f, std::nanf("")), 200.0f);
}

TEST_F(WidgetTest, LabelPreferredHeightComesFromItsVisibleTextAtItsWidth) {
    auto& label = scene.root().addChild<TextLabel>("Message");
    label.rect().setSizeDelta({80.0f, 10.0f});
    label.setFontSize(16.0f);
    label.setText(u"<b>hello</b> world");
    EXPECT_EQ(label.visibleText(), u"hello world");
    // The tags take no room: 11 visible characters at 10 per line give two lines of 20.
    EXPECT_EQ(label.preferredHeight(), 40.0f);
    label.setText(u"");
    EXPECT_EQ(label.preferredHeight(), 0.0f);
    label.setPreferredHeight(55.0f);
    // An explicit height wins over the measured one, here over the 0 of the empty text.
    EXPECT_EQ(label.preferredHeight(), 55.0f);
    // A widget without text reports no preference at all, which differs from preferring a height
    // of 0.
    EXPECT_EQ(scene.root().addChild("Plain").preferredHeight(), std::nullopt);
}

TEST_F(WidgetTest, HostMeasureReplacesTheDefault) {
    class FixedMeasure final : public ITextMeasure {
    public:
        float height(std::u16string_view, float, float) const override { return 123.0f; }
    };
    scene.setTextMeasure(std::make_shared<FixedMeasure>());
    auto& label = scene.root().addChild<TextLabel>("Message", u"anything");
    EXPECT_EQ(label.preferredHeight(), 123.0f);
    // A null measure is refused at once, so labels need not cope with a scene that has none.
    EXPECT_THROW(scene.setTextMeasure(nullptr), std::invalid_argument);
}

TEST_F(WidgetTest, LayoutFitsHeightsAndStacksChildren) {
    scene.setScreenSize({100.0f, 600.0f});
    auto& column = scene.root().addChild("Column");
    column.rect().setAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
    column.rect().setPivot({0.0f, 0.0f});
    column.rect().setSizeDelta({0.0f, 0.0f});
    // The padding comes off both sides, which leaves children 100 - 2 * 5 = 90 wide, and it also
    // stands above the first and below the last child.
    column.setVerticalLayout(VerticalLayout{.padding = 5.0f, .spacing = 2.0f});
    column.setFitHeightToContent(true);
    auto& title = column.addChild<TextLabel>("Title", u"abc");  // one line of 20
    auto& fixed = column.addChild("Fixed");
    fixed.rect().setSizeDelta({0.0f, 33.0f});
    auto& hidden = column.addChild("Hidden");
    // An inactive child takes neither height nor spacing; otherwise the sized widget would start
    // lower than 62.
    hidden.setActive(false);
    auto& sized = column.addChild("Sized");
    sized.setPreferredHeight(10.0f);
    // Layout is applied by the frame, so the boxes below are read after it. The tops are 5, then 5
    // + 20 + 2 = 27, then 27 + 33 + 2 = 62. The second child has no preferred height and keeps its
    // own 33.
    scene.frame();
    EXPECT_EQ(title.rect().screenBox(), (Box{5.0f, 5.0f, 90.0f, 20.0f}));
    EXPECT_EQ(fixed.rect().screenBox(), (Box{5.0f, 27.0f, 90.0f, 33.0f}));
    EXPECT_EQ(sized.rect().screenBox(), (Box{5.0f, 62.0f, 90.0f, 10.0f}));
    EXPECT_FLOAT_EQ(column.rect().height(), 5.0f + 20.0f + 2.0f + 33.0f + 2.0f + 10.0f + 5.0f);
}

TEST_F(WidgetTest, WidgetRefExpiresWhenTheWidgetIsDestroyed) {
    auto& label = scene.root().addChild<TextLabel>("Label");
    WidgetRef<TextLabel> ref(label);
    WidgetRef<TextLabel> empty;
    EXPECT_EQ(ref.get(), &label);
    EXPECT_FALSE(empty);
    label.destroy();
    EXPECT_TRUE(label.destroyed());  // still a valid object until the frame ends
    // The reference reads as null from the call to destroy() on, even though the object is still
    // there.
    EXPECT_EQ(ref.get(), nullptr);
    // The frame frees the label, so from here on the test must not use it and looks at the root's
    // children instead.
    scene.frame();
    EXPECT_TRUE(scene.root().children().empty());
    // The root cannot be destroyed, since the scene needs it for its whole life.
    EXPECT_THROW(scene.root().destroy(), std::logic_error);
}

TEST_F(WidgetTest, ButtonClicksOnlyWhenInteractableAndShown) {
    auto& panel = scene.root().addChild<Panel>("Panel");
    auto& button = panel.addChild<Button>("Install", u"Install");
    int clicks = 0;
    button.addOnClick([&] { ++clicks; });
    EXPECT_EQ(button.caption(), u"Install");
    EXPECT_TRUE(button.click());
    button.setInteractable(false);
    EXPECT_FALSE(button.click());
    button.setInteractable(true);
    button.setShown(false);
    EXPECT_FALSE(button.shown());
    EXPECT_FALSE(button.click());
    button.setShown(true);
    panel.hide();
    EXPECT_FALSE(button.click());
    panel.show();
    EXPECT_TRUE(button.click());
    // Of the five clicks, the first and the last reach the handler; those refused return false and
    // leave the count alone.
    EXPECT_EQ(clicks, 2);
}

TEST_F(WidgetTest, SliderSetsWithAndWithoutNotification) {
    auto& slider = scene.root().addChild<Slider>("Progress");
    std::vector<float> notified;
    slider.addOnValueChanged([&](float value) { notified.push_back(value); });
    slider.setValueWithoutNotify(0.25f);
    EXPECT_FLOAT_EQ(slider.value(), 0.25f);
    EXPECT_TRUE(notified.empty());
    slider.setValue(0.5f);
    slider.setValue(0.5f);  // unchanged: no notification
    slider.setValue(2.0f);  // clamped to the maximum
    slider.setValueWithoutNotify(std::numeric_limits<float>::quiet_NaN());
    // NaN cannot be clamped by comparison, so it needs a rule of its own: the value becomes 0,
    // which is the minimum of the range in force here.
    EXPECT_FLOAT_EQ(slider.value(), 0.0f);
    // Holds what the listener received: the clamped 1.0 in place of the requested 2.0, and nothing
    // from the silent setter.
    EXPECT_EQ(notified, (std::vector<float>{0.5f, 1.0f}));
    slider.setRange(0.0f, 100.0f);
    slider.setValueWithoutNotify(42.0f);
    EXPECT_FLOAT_EQ(slider.value(), 42.0f);
    EXPECT_THROW(slider.setRange(1.0f, 0.0f), std::invalid_argument);
}

// Recognised tags vanish in either letter case, and noparse drops its own pair but keeps the tags
// inside. Anything else stays as literal text: an unlisted tag, a size without a value, an angle
// bracket that is never closed.
TEST_F(WidgetTest, RichTextLeavesOnlyTheVisibleText) {
    const struct {
        std::u16string_view rich, visible;
    } cases[] = {
        {u"plain", u"plain"},
        {u"<b>bold</b> <i>it</i> <s>x</s><u>y</u>", u"bold it xy"},
        {u"<uppercase>a</uppercase><smallcaps>b</smallcaps>", u"ab"},
        {u"<size=90%>small</size>", u"small"},
        {u"<noparse><b>kept</b></noparse>", u"<b>kept</b>"},
        {u"a < b > c", u"a < b > c"},
        {u"<color=red>x</color>", u"<color=red>x</color>"},
        {u"<B>upper</B>", u"upper"},
        {u"<size=>x", u"<size=>x"},
        {u"unclosed <b", u"unclosed <b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(visibleRichText(c.rich), c.visible) << std::string(c.rich.begin(), c.rich.end());
    }
}

}  // namespace
}  // namespace engine
