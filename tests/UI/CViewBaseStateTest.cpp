// States of a view: how the states that are set merge over the view's own
// values, the errors of state declarations, and a failing attribute on the
// way.

#include "UI/CViewBaseState.h"

#include <cmath>

#include "UI/CViewState.h"
#include "UI/ViewStateTestSupport.h"

namespace {

// SetNow is setState with the immediate flag; the others pass false.
enum class Op { Set, SetNow, Unset, Toggle };
struct ViewBaseStateStep {
    Op op;
    const char* names;
};

// No case expects a negative duration, so -1 marks a duration the case does not check.
constexpr double kUnchecked = -1.0;

struct MergeCase {
    const char* title;
    AttrList own;  // the view's own attributes
    std::vector<ChildDecl> states;
    std::vector<ViewBaseStateStep> steps;
    bool beforeThirdPass;  // the steps run before the view's third pass
    const char* stateText;
    const char* colorState;
    const char* imageSetRange;
    AttrList attrs;        // the view's attributes afterwards
    // Counted as journal lines after the steps; the extra state "z" makes each application write
    // "probe" once.
    int applications;      // how often the states were applied (probe writes)
    double attrDuration;   // of the opacity morph; kUnchecked
    double morphDuration;  // of the cross-fade; kUnchecked
};

using S = ChildDecl;
// A state that morphs opacity to 0.5; a null duration or morph leaves that attribute out, so the
// state declares none.
S durations(const char* name, const char* duration, const char* morph) {
    AttrList attrs{{"state-attrs", "opacity"}, {"opacity", "0.5"}};
    if (duration) attrs.push_back({"duration", duration});
    if (morph) attrs.push_back({"morph-duration", morph});
    return stateChild(name, attrs);
}

// Set names are kept sorted and without duplicates: "b a" and " b  a " both become "a b". Each
// step applies again even when nothing changes, so four steps give 4 applications. Durations come
// from the last registered state in that order: for "b a" that is b, giving 0.6 and 0.8;
// unregistered names such as "zz" are skipped, and with no registered state set, the view's own
// 0.3 and 0.1 hold.
const MergeCase kMergeCases[] = {
    {"names set twice appear once; unsetting a name that is not set applies again",
     {}, {}, {{Op::Set, "a"}, {Op::Set, "b"}, {Op::Set, "b"}, {Op::Unset, "x"}}, false,
     "a b", "", "", {}, 4, kUnchecked, kUnchecked},
    {"a list of names, blanks doubled",
     {}, {}, {{Op::Set, " b  a "}}, false, "a b", "", "", {}, 1, kUnchecked, kUnchecked},
    {"colour states add up in the order of the state set",
     {}, {stateChild("s1", {{"state-attrs", "color-state"}, {"color-state", "Sel"}}),
          stateChild("s2", {{"state-attrs", "color-state"}, {"color-state", "Hover"}})},
     {{Op::Set, "s2"}, {Op::Set, "s1"}}, false, "s1 s2", "SelHover", "", {}, 2, kUnchecked, kUnchecked},
    {"a colour state with a leading slash starts afresh",
     {}, {stateChild("s1", {{"state-attrs", "color-state"}, {"color-state", "Sel"}}),
          stateChild("s2", {{"state-attrs", "color-state"}, {"color-state", "/Hover"}})},
     {{Op::Set, "s1"}, {Op::Set, "s2"}}, false, "s1 s2", "Hover", "", {}, 2, kUnchecked, kUnchecked},
    {"the view's own colour state comes first",
     {{"color-state", "Base"}}, {stateChild("s1", {{"state-attrs", "color-state"}, {"color-state", "Sel"}})},
     {{Op::Set, "s1"}}, false, "s1", "BaseSel", "", {}, 1, kUnchecked, kUnchecked},
    {"an image-set range and its return to the view's own",
     {{"image-set-range", "knob"}}, {stateChild("on", {{"state-attrs", "image-set-range"}, {"image-set-range", "knob-on"}})},
     {{Op::Set, "on"}, {Op::Unset, "on"}}, false, "", "", "knob", {}, 2, kUnchecked, kUnchecked},
    {"the later state in the set replaces a value",
     {{"probe", "own"}}, {stateChild("a", {{"state-attrs", "probe"}, {"probe", "A"}}),
                          stateChild("b", {{"state-attrs", "probe"}, {"probe", "B"}})},
     {{Op::Set, "b"}, {Op::Set, "a"}}, false, "a b", "", "", {{"probe", "B"}}, 2, kUnchecked, kUnchecked},
    {"unsetting gives the view's own value back",
     {{"probe", "own"}}, {stateChild("a", {{"state-attrs", "probe"}, {"probe", "A"}})},
     {{Op::Set, "a"}, {Op::Unset, "a"}}, false, "", "", "", {{"probe", "own"}}, 2, kUnchecked, kUnchecked},
    {"the durations of the later state decide the whole change",
     {}, {durations("a", "0.2", "0.4"), durations("b", "0.6", "0.8")},
     {{Op::Set, "b a"}}, false, "a b", "", "", {}, 1, 0.6, 0.8},
    {"a later state without durations gives none",
     {}, {durations("a", "0.2", "0.4"), durations("b", nullptr, nullptr)},
     {{Op::Set, "a b"}}, false, "a b", "", "", {}, 1, 0.0, 0.0},
    {"names that are not registered leave the durations alone",
     {}, {durations("a", "0.2", "0.4")}, {{Op::Set, "a zz"}}, false, "a zz", "", "", {}, 1, 0.2, 0.4},
    {"immediately: no durations",
     {}, {durations("a", "0.2", "0.4")}, {{Op::SetNow, "a"}}, false, "a", "", "", {}, 1, 0.0, 0.0},
    {"the view's own durations when no registered state is set",
     {{"duration", "0.3"}, {"morph-duration", "0.1"}}, {durations("a", "0.2", "0.4")}, {{Op::Set, "q"}}, false,
     "q", "", "", {}, 1, 0.3, 0.1},
    {"toggling a list looks it up as one name and sets it as a list",
     {}, {}, {{Op::Toggle, "a b"}}, false, "a b", "", "", {}, 1, kUnchecked, kUnchecked},
    {"toggling the list again sets it again",
     {}, {}, {{Op::Toggle, "a b"}, {Op::Toggle, "a b"}}, false, "a b", "", "", {}, 2, kUnchecked, kUnchecked},
    {"toggling one name twice",
     {}, {}, {{Op::Toggle, "a"}, {Op::Toggle, "a"}}, false, "", "", "", {}, 2, kUnchecked, kUnchecked},
    {"a state set before the third pass takes effect in it",
     {{"probe", "own"}}, {stateChild("a", {{"state-attrs", "probe color-state"}, {"probe", "A"}, {"color-state", "Sel"}})},
     {{Op::Set, "a"}}, true, "a", "Sel", "", {{"probe", "A"}}, 1, kUnchecked, kUnchecked},
};

class ViewStatesTest : public ViewStateTest {};

TEST_F(ViewStatesTest, StatesMergeOverTheViewsOwnValues) {
    int index = 0;
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.title);
        // "z" is never set; it makes every application write the look and
        // "probe".
        std::vector<ChildDecl> states = c.states;
        // "z" lists these attributes but gives them no values.
        states.push_back(stateChild("z", {{"state-attrs", "color-state image-set-range probe"}}));
        AttrList own = c.own;
        own.push_back({"has-view-states", "true"});
        // Each case gets its own name because the loop does not destroy its views.
        const std::string name = "v" + std::to_string(index++);
        // For a case that runs its steps before the third pass, the last argument is false, and
        // initChilds is called after the steps.
        TestStateView* view = buildView(mainView, name.c_str(), own, states, !c.beforeThirdPass);
        ASSERT_NE(view, nullptr);
        // Drops the writes made while building, so the count below covers only the steps.
        takeJournal();

        for (const ViewBaseStateStep& step : c.steps) {
            const CString names(step.names);
            CError* error = step.op == Op::Set      ? view->setState(names, false)
                            : step.op == Op::SetNow ? view->setState(names, true)
                            : step.op == Op::Unset  ? view->unsetState(names, false)
                                                    : view->toggleState(names, false);
            EXPECT_EQ(takeErrorText(error), "");
        }
        if (c.beforeThirdPass) {
            EXPECT_TRUE(takeJournal().empty()) << "nothing applies before the third pass";
            EXPECT_EQ(takeErrorText(view->initChilds()), "");
        }

        // next holds the look that the latest application asked for, which the checks read instead
        // of the shown one.
        const CViewStateData* data = view->getStateData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(utf8(data->next.stateText), c.stateText);
        EXPECT_EQ(utf8(data->next.colorState), c.colorState);
        EXPECT_EQ(utf8(data->next.imageSetRange), c.imageSetRange);
        for (const auto& [attr, text] : c.attrs) EXPECT_EQ(utf8(view->getAttrStr(attr.c_str())), text) << attr;
        EXPECT_EQ(int(takeJournal().size()), c.applications);
        if (c.attrDuration != kUnchecked) {
            // The opacity morph's length is endTime minus startTime.
            const CViewAttrMorph& opacity = data->attrMorphs[CViewStateData::kMorphOpacity];
            EXPECT_NEAR(opacity.endTime - opacity.startTime, c.attrDuration, 1e-9);
        }
        if (c.morphDuration != kUnchecked) {
            EXPECT_NEAR(data->morphDuration, c.morphDuration, 1e-12);
        }
    }
}

// A view without any of the three attributes gets no state data; setting or toggling a state on it
// returns no error and still creates none.
TEST_F(ViewStatesTest, StatesNeedStateData) {
    TestStateView* plain = buildView(mainView, "plain", {});
    EXPECT_EQ(plain->getStateData(), nullptr);
    EXPECT_EQ(takeErrorText(plain->setState(CString("a"), false)), "");
    EXPECT_EQ(takeErrorText(plain->toggleState(CString("a"), false)), "");
    EXPECT_EQ(plain->getStateData(), nullptr);

    // Any of the three attributes gives it; the base look is the view's own.
    TestStateView* coloured = buildView(mainView, "coloured", {{"color-state", "Dark"}, {"image-set-range", "r"}});
    ASSERT_NE(coloured->getStateData(), nullptr);
    EXPECT_EQ(utf8(coloured->getShownAppearance()->colorState), "Dark");
    EXPECT_EQ(utf8(coloured->getShownAppearance()->imageSetRange), "r");
    // "has-view-states" alone also gives state data.
    EXPECT_NE(buildView(mainView, "flagged", {{"has-view-states", "true"}})->getStateData(), nullptr);

    // The events pass the argument "state".
    CAttrMap args;
    args.getOrCreate("state")->value.setFromText(CString("x y"));
    // set-state takes its names from the "state" argument and applies them as a list, the same as
    // setState.
    EXPECT_EQ(takeErrorText(coloured->runEvent(CString("set-state"), args)), "");
    EXPECT_EQ(coloured->setStates(), "x y");
    args.getOrCreate("state")->value.setFromText(CString("x"));
    EXPECT_EQ(takeErrorText(coloured->runEvent(CString("unset-state"), args)), "");
    EXPECT_EQ(coloured->setStates(), "y");
}

struct DeclarationCase {
    const char* title;
    bool underView;
    ChildDecl state;
    const char* message;  // first line; "%s" stands for the state's full name
};

// state-name and duration may not appear in state-attrs; an empty or all-blank state-attrs, an
// empty state name, and a parent that is not a view each fail.
const DeclarationCase kDeclarationCases[] = {
    {"reserved state-name", true, stateChild("s", {{"state-attrs", "probe state-name"}}),
     "Reserved attribute name specified in state-attrs in %s"},
    {"reserved duration", true, stateChild("s", {{"state-attrs", "duration"}}),
     "Reserved attribute name specified in state-attrs in %s"},
    {"empty state-attrs", true, stateChild("s", {{"state-attrs", ""}}), "The state-attrs attribute is empty in %s"},
    {"state-attrs of blanks only", true, stateChild("s", {{"state-attrs", "   "}}),
     "The state-attrs attribute is empty in %s"},
    {"no state name", true, stateChild("", {{"state-attrs", "probe"}}), "State name is empty."},
    {"parent is no view", false, stateChild("s", {{"state-attrs", "probe"}}), "Parent object is not a view."},
};

TEST_F(ViewStatesTest, FaultyDeclarationsFailWithTheirMessage) {
    // An object that is not a view, used as the parent for the last case.
    CObject* plain = makeChild(editor, "test:vs-plain", "plain");
    for (const DeclarationCase& c : kDeclarationCases) {
        SCOPED_TRACE(c.title);
        CObject* parent = c.underView ? static_cast<CObject*>(mainView) : plain;
        CObject* made = nullptr;
        // Even a failing child is created and handed back, so each case destroys it before the
        // next.
        const std::string error = addChildObject(parent, c.state, &made);
        ASSERT_NE(made, nullptr);
        std::string expected = c.message;
        const auto at = expected.find("%s");
        // Only the first "%s" is replaced, with the full name of the object that was made.
        if (at != std::string::npos) expected.replace(at, 2, utf8(made->getFullName()));
        EXPECT_EQ(firstLine(error), expected);
        CObject::destroy(made);
    }
    // A failed declaration does not stay registered on the view.
    EXPECT_TRUE(mainView->getStateData()->registeredStates.isEmpty()) << "every failed state went away";
}

TEST_F(ViewStatesTest, AFaultyStateFailsEveryApplicationWhileItIsSet) {
    TestStateView* view = buildView(mainView, "v", {{"has-view-states", "true"}, {"probe", "own"}},
                                    {stateChild("a", {{"state-attrs", "probe color-state"}, {"probe", "A"},
                                                      {"color-state", "Sel"}}),
                                     stateChild("bad", {{"state-attrs", ""}})});
    // The second collected error is the one from the "bad" state.
    ASSERT_EQ(childErrors.size(), 2u);
    EXPECT_EQ(firstLine(childErrors[1]), "The state-attrs attribute is empty in ui.editor.main.v.state-bad");
    takeJournal();

    // "a" comes first in the set, yet nothing of it takes effect.
    const std::string error = takeErrorText(view->setState(CString("a bad"), false));
    EXPECT_EQ(firstLine(error), "The state-attrs attribute is empty in ui.editor.main.v.state-bad");
    EXPECT_EQ(utf8(view->getAttrStr("probe")), "own");
    EXPECT_EQ(utf8(view->getStateData()->next.stateText), "");
    EXPECT_TRUE(takeJournal().empty());
    // Unsetting a name that is not set still applies the set again, which fails again while "bad"
    // remains in it.
    EXPECT_EQ(firstLine(takeErrorText(view->unsetState(CString("zz"), false))),
              "The state-attrs attribute is empty in ui.editor.main.v.state-bad");

    // Cleared, the states apply again.
    EXPECT_EQ(takeErrorText(view->unsetState(CString("bad"), false)), "");
    EXPECT_EQ(utf8(view->getAttrStr("probe")), "A");
    EXPECT_EQ(utf8(view->getStateData()->next.colorState), "Sel");
}

// The attributes are written in sorted name order: "probe" is written before "strict" refuses its
// value, "tail" is not reached, and the look and state text are not committed.
TEST_F(ViewStatesTest, AFailingAttributeStopsTheApplicationThere) {
    // Name order: color-state, probe, strict, tail.
    TestStateView* view = buildView(
        mainView, "v", {{"has-view-states", "true"}, {"tail", "old"}},
        {stateChild("s", {{"state-attrs", "color-state probe strict tail"}, {"color-state", "Sel"}, {"probe", "new"},
                          {"strict", "bad"}, {"tail", "new"}})});
    takeJournal();
    const std::string error = takeErrorText(view->setState(CString("s"), false));
    EXPECT_EQ(firstLine(error), "Strict value refused.");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v.probe=new [s]"});
    EXPECT_EQ(utf8(view->getAttrStr("tail")), "old");
    EXPECT_EQ(utf8(view->getStateData()->next.colorState), "") << "the look did not change";
    EXPECT_EQ(utf8(view->getStateData()->next.stateText), "");
}

// Destroying a state child unregisters it but leaves its name in the set.
TEST_F(ViewStatesTest, RemovingAStateKeepsTheSetAndTheDefaults) {
    TestStateView* view = buildView(mainView, "v", {{"has-view-states", "true"}, {"probe", "own"}},
                                    {stateChild("a", {{"state-attrs", "probe"}, {"probe", "A"}})});
    ASSERT_EQ(takeErrorText(view->setState(CString("a"), false)), "");
    EXPECT_EQ(utf8(view->getAttrStr("probe")), "A");
    CObject::destroy(view->findChild(CString("state-a")));
    EXPECT_TRUE(view->getStateData()->registeredStates.isEmpty());
    EXPECT_TRUE(view->isStateSet(CString("a")));
    // The defaults still write the view's own value back.
    EXPECT_EQ(takeErrorText(view->unsetState(CString("zz"), false)), "");
    EXPECT_EQ(utf8(view->getAttrStr("probe")), "own");
}

}  // namespace
