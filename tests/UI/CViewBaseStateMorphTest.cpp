// Animations of view states on the headless virtual clock: attribute
// morphs, cross-fades of the look, and the commands of "state-ready".

#include <cmath>

#include "UI/CViewBaseState.h"
#include "UI/ViewStateTestSupport.h"

namespace {

// Only eased uses kPi; eased maps 0, 0.5 and 1 to 0, 0.5 and 1, while eased(0.8) = (sin(0.3π) + 1)
// / 2 ≈ 0.9045 and eased(0.9) = (sin(0.4π) + 1) / 2 ≈ 0.9755, the values the cross-fade checks
// below depend on.
constexpr double kPi = 3.14159265358979323846;
// The sine ease-in-out at t (0 to 1).
double eased(double t) { return (std::sin(t * kPi - kPi / 2.0) + 1.0) * 0.5; }

// Builds views with a "ready" command child and counts its hits, so each test can check that
// "state-ready" fires exactly once per finished change.
class ViewMorphTest : public ViewStateTest {
protected:
    // A view with its own attributes and states, whose "state-ready"
    // commands hit r1; the frame after building ends the morphs that the
    // first application started, and the journal is cleared.
    TestStateView* morphView(AttrList own, std::vector<ChildDecl> states) {
        // This flag is enough to give a view state data even when it has no look attributes of its
        // own.
        own.push_back({"has-view-states", "true"});
        // Appended after the caller's states, so every view built here journals "r1.hit()" each
        // time its states become ready.
        states.push_back(commandChild("ready", {{"on-event", "state-ready"}, {"run-event", "hit"},
                                                {"run-event-target", "ui.editor.r1"}}));
        TestStateView* view = buildView(mainView, "v", own, states);
        frame(16);
        takeJournal();
        return view;
    }
    // takeJournal empties the journal, so each call counts only hits since the previous take and
    // drops any other journal lines with them.
    int readyCount() {
        int n = 0;
        for (const std::string& line : takeJournal()) n += line == "r1.hit()" ? 1 : 0;
        return n;
    }
};

// One opacity morph over 0.5 s, written once as plain numbers and once as percentages.
struct OpacityCase {
    const char* from;
    const char* to;
    const char* textAtQuarter;  // the attribute's text after 0.25 s
    // A frame never writes a value outside lo..hi, so the easing does not overshoot the target in
    // either direction.
    double lo, hi;              // every written value lies within
};

// At 0.25 s the eased fraction is eased(0.5) = 0.5, so every case sits at the midpoint 0.5; the
// percentage form keeps its unit in the text, "50.0000%", yet reads back as opacity 0.5.
const OpacityCase kOpacityCases[] = {
    {"0.25", "0.75", "0.5000", 0.25, 0.75},
    {"0.75", "0.25", "0.5000", 0.25, 0.75},
    {"25%", "75%", "50.0000%", 0.25, 0.75},
};

TEST_F(ViewMorphTest, OpacityMovesWithTheEasingAndNeverPassesTheTarget) {
    for (const OpacityCase& c : kOpacityCases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        TestStateView* view = morphView({{"opacity", c.from}},
                                        {stateChild("on", {{"state-attrs", "opacity"}, {"opacity", c.to}, {"duration", "0.5"}})});
        ASSERT_EQ(takeErrorText(view->setState(CString("on"), false)), "");
        // Two 125 ms frames give 250 ms, half of the 0.5 s duration.
        frame(125);
        frame(125);
        EXPECT_EQ(utf8(view->getAttrStr("opacity")), c.textAtQuarter);
        EXPECT_NEAR(view->getOpacity(), 0.5, 1e-12);
        // Eight 40 ms frames add 320 ms, taking the clock to 570 ms, past the end, so the morph
        // finishes inside this loop.
        for (int i = 0; i < 8; ++i) {
            frame(40);
            EXPECT_GE(view->getOpacity(), c.lo);
            EXPECT_LE(view->getOpacity(), c.hi);
        }
        EXPECT_FALSE(view->isAttrMorphRunning());
        // The finished text has four decimals in the target's own form: "0.75" becomes "0.7500"
        // and "75%" becomes "75.0000%".
        EXPECT_EQ(utf8(view->getAttrStr("opacity")), c.to[std::string(c.to).size() - 1] == '%'
                                                          ? std::string(c.to).substr(0, 2) + ".0000%"
                                                          : std::string(c.to) + "00");
        EXPECT_EQ(readyCount(), 1);
        // Destroyed so that the next case can build its own view named "v".
        CObject::destroy(view);
    }
}

// With no duration the value is written at once, but the morph still counts as running until a
// frame ends it, and only that frame sends "state-ready".
TEST_F(ViewMorphTest, AZeroDurationWritesAtOnceAndEndsOnTheNextFrame) {
    TestStateView* view = morphView({{"opacity", "0.25"}},
                                    {stateChild("on", {{"state-attrs", "opacity"}, {"opacity", "0.75"}})});
    ASSERT_EQ(takeErrorText(view->setState(CString("on"), false)), "");
    EXPECT_DOUBLE_EQ(view->getOpacity(), 0.75);
    EXPECT_TRUE(view->isAttrMorphRunning());
    EXPECT_EQ(readyCount(), 0);
    frame(16);
    EXPECT_FALSE(view->isAttrMorphRunning());
    EXPECT_EQ(readyCount(), 1);
    frame(16);
    EXPECT_EQ(readyCount(), 0) << "no frames reach the view once it is idle";
}

TEST_F(ViewMorphTest, ImmediateHoverSwapsAtOnceAndIsReadyOnTheNextRender) {
    TestStateView* view = morphView(
        {}, {stateChild("hover", {{"state-attrs", "color-state"}, {"color-state", "Hover"}, {"morph-duration", "1"}})});
    // Passing true applies the state immediately, so the look switches without a cross-fade
    // despite its one-second morph-duration.
    ASSERT_EQ(takeErrorText(view->setState(CString("hover"), true)), "");
    EXPECT_EQ(utf8(view->getShownAppearance()->colorState), "Hover");
    EXPECT_TRUE(view->isAppearanceMorphRunning());
    EXPECT_EQ(readyCount(), 0);
    frame(16);
    EXPECT_FALSE(view->isAppearanceMorphRunning());
    EXPECT_EQ(readyCount(), 1);

    // Not immediate: it cross-fades over the state's morph duration (the
    // view's own, 0, on the way back).
    ASSERT_EQ(takeErrorText(view->unsetState(CString("hover"), false)), "");
    // Unsetting the only state returns the shown look to an empty state text at once, because the
    // way back uses the view's own morph duration of 0.
    EXPECT_EQ(utf8(view->getShownAppearance()->stateText), "");
    frame(16);
    ASSERT_EQ(takeErrorText(view->setState(CString("hover"), false)), "");
    // 500 ms of a 1 s fade gives the eased fraction eased(0.5) = 0.5, while the shown look stays
    // the old one until the fade completes.
    frame(500);
    EXPECT_EQ(utf8(view->getShownAppearance()->stateText), "");
    EXPECT_EQ(utf8(view->getTargetAppearance()->stateText), "hover");
    EXPECT_NEAR(view->getMorphFraction(), eased(0.5), 1e-9);
}

TEST_F(ViewMorphTest, ALookAskedForDuringACrossFadeWaitsAndOnlyTheLastIsShown) {
    auto look = [](const char* name, const char* color) {
        return stateChild(name, {{"state-attrs", "color-state"}, {"color-state", color}, {"morph-duration", "1"}});
    };
    TestStateView* view = morphView({}, {look("hover", "Hover"), look("sel", "Sel"), look("pressed", "Pressed")});
    ASSERT_EQ(takeErrorText(view->setState(CString("hover"), false)), "");
    // Halfway through the one-second fade to "hover": eased(0.5) = 0.5.
    frame(500);
    EXPECT_NEAR(view->getMorphFraction(), 0.5, 1e-9);
    // Both requests arrive mid-fade; the running fade is not restarted, and only the combined set
    // of all three names becomes the next target.
    ASSERT_EQ(takeErrorText(view->setState(CString("sel"), false)), "");
    ASSERT_EQ(takeErrorText(view->setState(CString("pressed"), false)), "");

    std::vector<std::string> looks;  // shown -> target after each frame
    auto record = [&] {
        looks.push_back(utf8(view->getShownAppearance()->stateText) + " -> " +
                        utf8(view->getTargetAppearance()->stateText));
    };
    record();
    frame(300);  // fraction 0.905: still fading to "hover"
    // 800 ms into the fade, eased(0.8) ≈ 0.9045.
    EXPECT_NEAR(view->getMorphFraction(), eased(0.8), 1e-9);
    record();
    // 900 ms gives eased(0.9) ≈ 0.9755, above 0.95, so the fade to "hover" completes, the fraction
    // resets to 0 and the queued look starts.
    frame(100);  // passes 0.95: "hover" is shown, the last request is next
    EXPECT_EQ(view->getMorphFraction(), 0.0);
    record();
    frame(1000);
    record();
    frame(16);
    record();
    // The state text lists names sorted, "hover pressed sel", and "sel" on its own is never shown
    // in between.
    EXPECT_EQ(looks, (std::vector<std::string>{" -> hover", " -> hover", "hover -> hover pressed sel",
                                               "hover pressed sel -> hover pressed sel",
                                               "hover pressed sel -> hover pressed sel"}));
    // Colour states join in the order of the sorted set: Hover, Pressed, Sel.
    EXPECT_EQ(utf8(view->getShownAppearance()->colorState), "HoverPressedSel");
    EXPECT_FALSE(view->isAppearanceMorphRunning());
    // One "state-ready" covers the whole chain, with none for the intermediate "hover" look.
    EXPECT_EQ(readyCount(), 1);
}

// The opacity morph lasts 0.5 s and the cross-fade 0.2 s; forty 20 ms frames cover 800 ms, enough
// for both to end.
TEST_F(ViewMorphTest, StateReadyRunsOnceWhenBothKindsAreIdle) {
    TestStateView* view = morphView(
        {{"opacity", "0"}}, {stateChild("on", {{"state-attrs", "opacity color-state"}, {"opacity", "1"},
                                               {"color-state", "On"}, {"duration", "0.5"}, {"morph-duration", "0.2"}})});
    ASSERT_EQ(takeErrorText(view->setState(CString("on"), false)), "");
    int frames = 0;
    int ready = 0;
    while (frames < 40) {
        frame(20);
        ++frames;
        ready += readyCount();
        // While the cross-fade is over but opacity still moves, no hit may have arrived yet.
        if (!view->isAppearanceMorphRunning() && view->isAttrMorphRunning()) {
            EXPECT_EQ(ready, 0) << frames;
        }
    }
    EXPECT_FALSE(view->isAppearanceMorphRunning());
    EXPECT_FALSE(view->isAttrMorphRunning());
    EXPECT_EQ(ready, 1);
}

// The keyword "compact" counts as 0, and with no duration one frame ends the morph, leaving a real
// 0.0 in place of the keyword.
TEST_F(ViewMorphTest, AWidthKeywordCountsAsZeroAndTheMorphWritesNumbers) {
    TestStateView* view = morphView({{"width", "50"}}, {stateChild("c", {{"state-attrs", "width"}, {"width", "compact"}})});
    ASSERT_EQ(takeErrorText(view->setState(CString("c"), false)), "");
    frame(16);
    const CAttrValue* width = view->attributes().findAttr("width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->kind(), CAttrValue::kReal);
    EXPECT_EQ(width->getReal(), 0.0);
}

// Going from 0.5 to 25% mixes a plain number with a percentage, so no morph starts: the state's
// text is written at once and "state-ready" fires without any frame.
TEST_F(ViewMorphTest, APercentageAndAPlainNumberTakeTheStatesValueAtOnce) {
    TestStateView* view = morphView({{"opacity", "0.5"}},
                                    {stateChild("half", {{"state-attrs", "opacity"}, {"opacity", "25%"}, {"duration", "1"}})});
    ASSERT_EQ(takeErrorText(view->setState(CString("half"), false)), "");
    EXPECT_EQ(utf8(view->getAttrStr("opacity")), "25%");
    EXPECT_DOUBLE_EQ(view->getOpacity(), 0.25);
    EXPECT_FALSE(view->isAttrMorphRunning());
    EXPECT_EQ(readyCount(), 1);
    ASSERT_EQ(takeErrorText(view->unsetState(CString("half"), false)), "");
    // Unsetting writes the view's own text back unchanged, not a reformatted number.
    EXPECT_EQ(utf8(view->getAttrStr("opacity")), "0.5");
    EXPECT_DOUBLE_EQ(view->getOpacity(), 0.5);
}

}  // namespace
