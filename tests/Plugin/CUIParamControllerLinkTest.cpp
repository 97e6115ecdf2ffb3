// The drag controller against the shipped instance: drags, wheel steps,
// resets and multi-group edits as the audio side stores them and records
// them in its undo history.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CScopedLock.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CUIParamController.h"

using linktest::kToAudio;
using uiparamlink::Attrs;
using uiparamlink::TestParamOwner;
using wrappertest::numbersOf;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

namespace {

// Every gesture below opens with this mode; beginEdit's next two arguments are the first element
// and the element count, here element 0 alone.
constexpr std::int32_t kShift = CUIParamController::kModeShift;

// Fixture for controllers bound to the UI params built in SetUp; tests place the pointer with
// move() and read results back with normalized().
class UIParamControllerLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The view world of an editor below "ui": shared data, palette, global
    // settings (every precision at setting 0), the root view "ui.main" and
    // the view "ui.main.knob"; the bridges "ui.depth", "ui.slope" and
    // "ui.pair"; the owner "ui.owner" of the UI params "depth" (group 0),
    // "slope" and "pair".
    void SetUp() override {
        // The base SetUp provides the editor and the audio params depth, slope and pair that the
        // helpers below write.
        BindingLinkTest::SetUp();
        CObject* ui = editor->ui;
        // move() writes into this shared data's input state, so it must exist before any drag.
        shared = viewWorld("0");
        CView* mainView =
            make<CView>(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
        // A failing ASSERT ends SetUp early, and gtest then skips the test body.
        ASSERT_TRUE(shared && mainView);
        knob = make<CView>(mainView, "ui:view", "knob", {});
        ASSERT_TRUE(knob);
        // UI params later find each bridge by its full name, "ui.depth" and so on, in their
        // "bridge" attribute.
        ASSERT_TRUE(bridge("depth", uiparamlink::kDepth) && bridge("slope", bindinglink::kSlope) &&
                    bridge("pair", uiparamlink::kPair));
        TestParamOwner* o = owner("owner");
        depthParam = uiParam(o, "depth", {{"bridge", "ui.depth"}, {"group-selector", "0"}});
        slopeParam = uiParam(o, "slope", {{"bridge", "ui.slope"}, {"group-selector", "0"}});
        pairParam = uiParam(o, "pair", {{"bridge", "ui.pair"}, {"group-selector", "0"}});
        ASSERT_TRUE(depthParam && slopeParam && pairParam);
        // Group 0 of depth starts in the middle, so a test that drags without setting it first
        // moves from 0.5: two points up give 0.6.
        setNormalized(depthParam, 0, 0.5);
    }

    // A controller "ui.main.knob.<name>" ("sensitivity" 1 unless given).
    CUIParamController* controller(const char* name, Attrs attrs) {
        bool hasSensitivity = false;
        // Checks every given attribute, so a caller's "sensitivity" wins even when its text is
        // empty, which the "no sensitivity" row relies on.
        for (const auto& [key, text] : attrs) hasSensitivity |= std::string(key) == "sensitivity";
        if (!hasSensitivity) attrs.push_back({"sensitivity", "1"});
        attrs.push_back({"interface-client", "ui.interface-client"});
        return make<CUIParamController>(knob, "ui:ui-param-controller", name, attrs);
    }

    // The pointer at (x, y) screen points, as a mouse move tells the input
    // state.
    void move(double x, double y) {
        // Only x and y are set; the drag reads the pointer from this shared input state, not from
        // its own arguments.
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(x);
        args.getOrCreate("y")->value.setReal(y);
        shared->getHIDInfo().setFromEventParams(args, false);
    }

    // Writes a normalised value of one element in a group on the audio side.
    void setNormalized(CUIParam* p, std::int32_t group, double normalized, std::int32_t element = 0) {
        CParamBridge* b = p->getBridge();
        // Matched by pointer: any UI param other than depthParam and slopeParam is taken to be
        // pair.
        CAudioParam* param = p == depthParam ? depth : p == slopeParam ? slope : pair;
        std::vector<double> values = numbersOf(param, group);
        // Pads the group with zeros up to the element, so writing element 1 of a shorter group
        // works; the other elements keep what they held.
        if (values.size() <= std::size_t(element)) values.resize(element + 1, 0.0);
        // Stored as a plain value converted through the bridge, so on slope's 0..2 range 0.5
        // becomes 1.
        values[element] = b->normalizedToValue(0, normalized);
        writeNumbers(param, values, group);
        // The tick lets the written value reach the UI side before the test reads it or starts a
        // gesture.
        editor->tick();
    }
    double normalized(CUIParam* p, std::int32_t group = 0, std::int32_t element = 0) {
        // Returns only the first component of the element.
        return p->getNormalizedValue(element, group)[0];
    }

    // Filled in by SetUp.
    CWindowSharedData* shared = nullptr;
    CView* knob = nullptr;
    CUIParam* depthParam = nullptr;
    CUIParam* slopeParam = nullptr;
    CUIParam* pairParam = nullptr;
};

// One drag call: the pointer moves by (dx, dy) from where the last step left it, then drag gets
// the three flags.
struct Step {
    double dx, dy;  // pointer movement, screen points
    bool shift, invert, stopAtRange;
    double expected;  // normalised value after the drag call
};

}  // namespace

TEST_F(UIParamControllerLinkTest, DragsMoveByPrecisionSensitivityAndAxis) {
    struct Row {
        const char* name;
        Attrs attrs;
        const char* param;  // "depth" or "slope"
        double start;
        std::vector<Step> steps;
    };
    // From the rows: with sensitivity 1 one point moves 0.05, so 4 points take 0.5 to 0.7; Shift
    // divides the step by 1.5 and sensitivity 2 doubles it.
    const double up1 = 0.05;  // one point up on a vertical controller
    std::vector<Step> upThenBackStopped, upThenBackFree;
    // Twenty points up: the value reaches 1.0 at the tenth point and stays there for the ten
    // points past the end, in both variants.
    for (int i = 1; i <= 20; ++i) {
        upThenBackStopped.push_back({0, -1, false, false, true, i < 10 ? 0.5 + i * up1 : 1.0});
        upThenBackFree.push_back({0, -1, false, false, false, i < 10 ? 0.5 + i * up1 : 1.0});
    }
    // With stopAtRange the ten points past the end are not kept: two points back already leave the
    // top, at 0.95.
    upThenBackStopped.push_back({0, 2, false, false, true, 0.95});
    // Without it the overshoot counts: 2 then 8 points back only return to where 1.0 was first
    // reached (0.5 + 20 × 0.05 − 10 × 0.05 = 1.0), and one more point gives 0.95.
    upThenBackFree.push_back({0, 2, false, false, false, 1.0});
    upThenBackFree.push_back({0, 8, false, false, false, 1.0});
    upThenBackFree.push_back({0, 1, false, false, false, 0.95});
    // Horizontal rows ignore dy (the -9 step leaves 0.7), inverted reverses the sign, an empty
    // sensitivity moves nothing, and discrete slope changes only once the plain value comes nearer
    // the next whole step.
    const Row rows[] = {
        {"vertical", {{"is-vertical", "true"}}, "depth", 0.5, {{0, -4, false, false, false, 0.7}}},
        {"vertical with Shift", {{"is-vertical", "true"}}, "depth", 0.5,
         {{0, -4, true, false, false, 0.5 + 0.2 / 1.5}}},
        {"horizontal", {}, "depth", 0.5, {{4, 0, false, false, false, 0.7}, {0, -9, false, false, false, 0.7}}},
        {"horizontal inverted", {}, "depth", 0.5, {{4, 0, false, true, false, 0.3}}},
        {"sensitivity 2", {{"sensitivity", "2"}}, "depth", 0.5, {{-1, 0, false, false, false, 0.4}}},
        {"no sensitivity", {{"sensitivity", ""}}, "depth", 0.5, {{40, 40, false, false, true, 0.5}}},
        {"stop at range", {{"is-vertical", "true"}}, "depth", 0.5, upThenBackStopped},
        {"no stop at range", {{"is-vertical", "true"}}, "depth", 0.5, upThenBackFree},
        // Plain 1 of 0..2: 3 points give 1.3, 6 points 1.6.
        {"discrete", {{"is-vertical", "true"}}, "slope", 0.5,
         {{0, -3, false, false, false, 0.5}, {0, -3, false, false, false, 1.0}}},
    };
    // Each row needs a fresh name, since all controllers sit side by side under the knob view.
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUIParam* p = std::string(row.param) == "depth" ? depthParam : slopeParam;
        Attrs attrs = row.attrs;
        attrs.push_back({"ui-param", std::string(row.param) == "depth" ? "ui.owner.depth" : "ui.owner.slope"});
        CUIParamController* c = controller(("ctl" + std::to_string(made++)).c_str(), attrs);
        ASSERT_TRUE(c);
        // Set after the controller exists, so the row starts at its own value whatever the last
        // row left.
        setNormalized(p, 0, row.start);
        // Counted before the gesture so the check below sees only the entries this row adds.
        const std::size_t before = entries().size();
        double x = 200, y = 200;
        // The pointer is placed before beginEdit; each expected value counts the points moved from
        // here.
        move(x, y);
        c->beginEdit(kShift, 0, 1, nullptr, false, false);
        int i = 0;
        for (const Step& s : row.steps) {
            x += s.dx;
            y += s.dy;
            move(x, y);
            // drag takes the pointer that move() just set; the value is read straight back with no
            // extra tick.
            c->drag(s.shift, s.invert, s.stopAtRange);
            EXPECT_NEAR(normalized(p), s.expected, 1e-9) << "step " << i++;
        }
        c->endEdit();
        const std::vector<std::string> after = entries();
        // A gesture that ends where it began (the "no sensitivity" row) is not checked; any other
        // adds exactly one entry however many steps it had, titled "(1)" for group 0.
        if (row.steps.back().expected != row.start) {
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), std::string(p == depthParam ? "Chorus depth" : "Wet cut slope") + " change (1)");
        }
    }
}

TEST_F(UIParamControllerLinkTest, TheDeclaredRangeLimitsWhatOtherGroupsFollow) {
    // In a multi-group edit other groups move by the edited group's change:
    // past the end the edited group stays at 1 (or 0), and only a drag held
    // inside the declared range stops the others too.
    make<CValueList>(editor->ui, "ui:value-list-manual", "groups", {});
    // "A;1" and "B;3" list groups 0 and 2, the same items that the next test's getActiveGroups
    // check reads as 0 and 2.
    CStringArray items;
    items.addCopy(CString("A;1"));
    items.addCopy(CString("B;3"));
    ASSERT_EQ(errorLines(dynamic_cast<CValueList*>(editor->ui->findChild(CString("groups")))->setItems(items)), "");
    struct Row {
        bool minMax;
        double dy;       // points per step, 20 steps
        double other;    // group 2 at the start
        double expected; // group 2 at the end
    };
    // Twenty points is twice the ten the edited group needs from 0.5 to an end. Up: held in range,
    // group 2 follows only the +0.5 that group 0 really made (0.2 to 0.7); free, it takes the
    // whole +1.0 and clamps (1.2 to 1.0). Down mirrors this: 0.8 − 0.5 = 0.3, or 0.8 − 1.0 clamped
    // to 0.0.
    const Row rows[] = {
        {true, -1, 0.2, 0.7}, {false, -1, 0.2, 1.0}, {true, 1, 0.8, 0.3}, {false, 1, 0.8, 0.0},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(made);
        Attrs attrs = {{"is-vertical", "true"}, {"ui-param", "ui.owner.depth"}, {"active-audio-groups", "ui.groups"}};
        if (row.minMax) attrs.push_back({"is-param-min-max-enabled", "true"});
        CUIParamController* c = controller(("ctl" + std::to_string(made++)).c_str(), attrs);
        ASSERT_TRUE(c);
        // Switched on before the values are written and before the gesture begins.
        c->setMultiGroupEdit(true);
        setNormalized(depthParam, 0, 0.5);
        setNormalized(depthParam, 2, row.other);
        move(100, 100);
        c->beginEdit(kShift, 0, 1, nullptr, false, false);
        for (int i = 1; i <= 20; ++i) {
            move(100, 100 + i * row.dy);
            c->drag(false, false, false);
        }
        c->endEdit();
        // In every row the edited group ends at the end of the range.
        EXPECT_NEAR(normalized(depthParam, 0), row.dy < 0 ? 1.0 : 0.0, 1e-9);
        EXPECT_NEAR(normalized(depthParam, 2), row.expected, 1e-9);
    }
}

TEST_F(UIParamControllerLinkTest, AMultiGroupEditCarriesTheListedGroupsInOneStep) {
    auto* list = make<CValueList>(editor->ui, "ui:value-list-manual", "groups", {});
    ASSERT_TRUE(list);
    CStringArray items;
    // Only 1, 3 and 6 add a group (0, 2 and 5); "X", "X;y", "A;B;4" and the second 3 add nothing,
    // as the checks below show, and setItems reports no error for any of them.
    for (const char* item : {"A;1", "B;3", "X", "A;B;4", "X;y", "C;3", "F;6"}) items.addCopy(CString(item));
    ASSERT_EQ(errorLines(list->setItems(items)), "");
    CUIParamController* c = controller(
        "ctl", {{"is-vertical", "true"}, {"ui-param", "ui.owner.depth"}, {"active-audio-groups", "ui.groups"}});
    ASSERT_TRUE(c);
    setNormalized(depthParam, 2, 0.3);
    setNormalized(depthParam, 5, 0.9);
    // Taken before both gestures, so the entries of both are counted.
    const std::size_t before = entries().size();

    // Off: only the shown group.
    move(100, 100);
    c->beginEdit(kShift, 0, 1, nullptr, false, false);
    // Two points up at sensitivity 1 is +0.1, so group 0 goes from 0.5 to 0.6.
    move(100, 98);
    c->drag(false, false, false);
    c->endEdit();
    EXPECT_NEAR(normalized(depthParam, 0), 0.6, 1e-9);
    EXPECT_NEAR(normalized(depthParam, 2), 0.3, 1e-9);

    // On: +0.1 on group 0 adds 0.1 to groups 2 and 5 whatever they hold;
    // group 0 (listed) moves once.
    c->setMultiGroupEdit(true);
    move(100, 100);
    c->beginEdit(kShift, 0, 1, nullptr, false, false);
    move(100, 98);
    c->drag(false, false, false);
    // Read while the gesture is still open; group 0 appears once, although it is both the shown
    // group and the first listed.
    const CArray<std::int32_t>& groups = c->getActiveGroups();
    ASSERT_EQ(groups.count(), 3);
    EXPECT_EQ(groups[0], 0);
    EXPECT_EQ(groups[1], 2);
    EXPECT_EQ(groups[2], 5);
    c->endEdit();
    EXPECT_NEAR(normalized(depthParam, 0), 0.7, 1e-9);
    EXPECT_NEAR(normalized(depthParam, 2), 0.4, 1e-9);
    // 0.9 + 0.1 lands exactly on 1.0.
    EXPECT_NEAR(normalized(depthParam, 5), 1.0, 1e-9);
    const std::vector<std::string> after = entries();
    // One entry per gesture; the multi-group one is still titled with group 0 alone, "(1)".
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], "Chorus depth change (1)");
    EXPECT_EQ(after[before + 1], "Chorus depth change (1)");

    // A reset collects the groups again: with the flag off only the shown
    // group goes back; with it on, every listed group too.
    const double defaultNormalized = depthParam->getDefaultNormalizedValue(0, 0);
    c->setMultiGroupEdit(false);
    c->resetToDefault(-1, -1);
    // The tick carries the reset to the UI side before the reads.
    editor->tick();
    EXPECT_NEAR(normalized(depthParam, 0), defaultNormalized, 1e-9);
    EXPECT_NEAR(normalized(depthParam, 2), 0.4, 1e-9);
    // Moves group 0 away again so the second reset has something to restore; groups 2 and 5 still
    // hold 0.4 and 1.0.
    setNormalized(depthParam, 0, 0.7);
    c->setMultiGroupEdit(true);
    c->resetToDefault(-1, -1);
    editor->tick();
    for (std::int32_t g : {0, 2, 5}) EXPECT_NEAR(normalized(depthParam, g), defaultNormalized, 1e-9) << g;
}

TEST_F(UIParamControllerLinkTest, WheelStepsAreMergedUndoSteps) {
    CUIParamController* d = controller("d", {{"ui-param", "ui.owner.depth"}});
    CUIParamController* s = controller("s", {{"ui-param", "ui.owner.slope"}});
    ASSERT_TRUE(d && s);
    struct Row {
        CUIParamController* c;
        CUIParam* p;
        double start;
        bool shift;
        double delta;
        double expected;
    };
    // For depth a delta of 1.0 moves 0.2, the same as four drag points; Shift divides by 1.5 and
    // -0.5 gives -0.1. For slope every result is a whole plain step, normalised 1.0 or 0.0.
    const Row rows[] = {
        {d, depthParam, 0.5, false, 1.0, 0.7},
        {d, depthParam, 0.5, true, 1.0, 0.5 + 0.2 / 1.5},
        {d, depthParam, 0.5, false, -0.5, 0.4},
        {d, depthParam, 0.9, false, 1.0, 1.0},  // clamped to 0..1
        {s, slopeParam, 0.5, false, 0.02, 1.0},  // one plain step up
        {s, slopeParam, 0.5, false, 0.01, 0.0},  // down
        {s, slopeParam, 0.5, false, 0.0, 0.0},
        {s, slopeParam, 0.5, true, -3.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delta);
        // Each row starts from its own value, and wheel is called with no gesture open.
        setNormalized(row.p, 0, row.start);
        row.c->wheel(0, 1, row.shift, row.delta);
        EXPECT_NEAR(normalized(row.p), row.expected, 1e-9);
    }

    // Three steps on one element: one entry.
    const std::size_t before = entries().size();
    setNormalized(depthParam, 0, 0.1);
    // 0.1 + 3 × 0.2 = 0.7, and the three steps on one element merge into a single entry.
    for (int i = 0; i < 3; ++i) d->wheel(0, 1, false, 1.0);
    EXPECT_NEAR(normalized(depthParam), 0.7, 1e-9);
    const std::vector<std::string> after = entries();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "Chorus depth change (1)");
}

TEST_F(UIParamControllerLinkTest, AWheelStepCountsInAGestureOnlyBeforeItsFirstChange) {
    CUIParamController* c = controller("ctl", {{"is-vertical", "true"}, {"ui-param", "ui.owner.depth"}});
    ASSERT_TRUE(c);
    move(100, 100);
    c->beginEdit(kShift, 0, 1, nullptr, false, false);
    // The first wheel step of an unchanged gesture counts: the value goes from 0.5 to 0.7, and the
    // gesture's start value moves to 0.7 with it.
    c->wheel(0, 1, false, 1.0);
    EXPECT_NEAR(normalized(depthParam), 0.7, 1e-9);
    EXPECT_NEAR(c->getStartValues()[0], 0.7, 1e-9);
    move(100, 98);
    // Two points up from the begin position add 0.1 to the new start: 0.7 + 0.1 = 0.8, not 0.5 +
    // 0.1.
    c->drag(false, false, false);
    EXPECT_NEAR(normalized(depthParam), 0.8, 1e-9);
    // After the drag's change a wheel step does nothing, and the value stays 0.8.
    c->wheel(0, 1, false, 1.0);
    EXPECT_NEAR(normalized(depthParam), 0.8, 1e-9);
    c->endEdit();
}

TEST_F(UIParamControllerLinkTest, TheElementsOfAGestureComeFromTheCountOrTheParameter) {
    // "pair" holds 2 and 7 of 0..10 in two elements.
    TestParamOwner* o = dynamic_cast<TestParamOwner*>(editor->ui->findChild(CString("owner")));
    // "count" shares pair's bridge, so its plain value is element 0 of pair, which the rows write
    // as the count.
    CUIParam* count = uiParam(o, "count", {{"bridge", "ui.pair"}, {"group-selector", "0"}});
    ASSERT_TRUE(count);
    struct Row {
        const char* name;
        const char* countParam;  // "ui-param-count"
        double countValue;       // its plain value (element 0 of "pair" itself)
        std::int32_t first, n;   // beginEdit's arguments
        std::int32_t edited;     // elements edited
    };
    // "all from 5" edits both elements from element 0 even though 5 lies past the two elements;
    // "given" edits element 1 alone; the count rows take 1.4 as one element and cap 5 at the two
    // elements pair holds.
    const Row rows[] = {
        {"all from 5", "", 0, 5, -1, 2},
        {"given", "", 0, 1, 1, 1},
        {"count 1", "ui.owner.count", 1.4, -1, -1, 1},
        {"count above the elements", "ui.owner.count", 5, -1, -1, 2},
    };
    int made = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CUIParamController* c = controller(("ctl" + std::to_string(made++)).c_str(),
                                           {{"is-vertical", "true"},
                                            {"ui-param", "ui.owner.pair"},
                                            {"ui-param-count", row.countParam}});
        ASSERT_TRUE(c);
        // Element 0 carries the count value in the count rows and 2 otherwise; element 1 is 7,
        // normalised 0.7.
        writeNumbers(pair, {*row.countParam ? row.countValue : 2.0, 7.0});
        editor->tick();
        const double first = normalized(pairParam, 0, 0);
        move(100, 100);
        c->beginEdit(kShift, row.first, row.n, nullptr, false, false);
        EXPECT_EQ(c->getElementCount(), row.edited);
        move(100, 98);
        c->drag(false, false, false);
        c->endEdit();
        // Only the "given" row starts at element 1; every other row starts at element 0.
        const std::int32_t from = row.first == 1 && row.n == 1 ? 1 : 0;
        // Two points up add 0.1 to an edited element.
        EXPECT_NEAR(normalized(pairParam, 0, 0), from == 0 ? first + 0.1 : first, 1e-9);
        // Element 1 goes from 0.7 to 0.8 only when the edited run reaches it; for "count 1" (from
        // 0, one element) it stays 0.7.
        EXPECT_NEAR(normalized(pairParam, 0, 1), from + row.edited > 1 ? 0.8 : 0.7, 1e-9);
    }
}

TEST_F(UIParamControllerLinkTest, AControllerThatGoesDropsItsOpenTransaction) {
    CUIParamController* c = controller("ctl", {{"ui-param", "ui.owner.depth"}});
    ASSERT_TRUE(c);
    // The controller holds an undo id from creation, before any gesture.
    const std::int32_t undoId = c->getEditGroup().getUndoId();
    ASSERT_NE(undoId, -1);
    auto pending = [&] {
        // Holds the interface base's mutex while looking up the pending transaction.
        CScopedLock<CRecursiveMutex> guard(w->interfaceBase->mutex);
        return w->interfaceBase->findPendingUndo(undoId) != nullptr;
    };
    EXPECT_TRUE(pending());
    // Counted before the destroy so exactly one new request can be checked.
    const int removed = editor->recorder.count(kToAudio, "remove-undo-data");
    // Destroying the controller withdraws its pending transaction and sends one "remove-undo-data"
    // to the audio side.
    CObject::destroy(c);
    EXPECT_FALSE(pending());
    EXPECT_EQ(editor->recorder.count(kToAudio, "remove-undo-data"), removed + 1);
}
