// Control events of views: the default handlers of the nineteen input
// events, the state "hover", and the input flags.

#include "UI/CViewBaseCtlEvents.h"

#include "UI/ViewStateTestSupport.h"

namespace {

// One row per event name: runsCommands says whether a command bound to that event through
// "on-event" is run by the view's default handler. withArguments says whether the forwarded
// argument "x" shows up in the journal.
struct ControlEventCase {
    const char* event;
    bool runsCommands;
    bool withArguments;  // the commands see the event's arguments
};

// Of the nineteen events, only the four cancel/enter/exit forms and the five move/press/release
// forms run commands. Of those, only move, press, press-r, release and release-r pass the
// arguments on.
const ControlEventCase kControlEvents[] = {
    {"blur", false, false},
    {"focus", false, false},
    {"key-press", false, false},
    {"key-release", false, false},
    {"mouse-cancel", true, false},
    {"mouse-cancel-r", true, false},
    {"mouse-enter", true, false},
    {"mouse-enter-top", false, false},
    {"mouse-exit", true, false},
    {"mouse-exit-top", false, false},
    {"mouse-top-exit", false, false},
    {"mouse-move", true, true},
    {"mouse-press", true, true},
    {"mouse-press-r", true, true},
    {"mouse-release", true, true},
    {"mouse-release-r", true, true},
    {"mouse-wheel", false, false},
    {"mouse-xbutton-press", false, false},
    {"mouse-xbutton-release", false, false},
};

class ViewControlEventsTest : public ViewStateTest {};

TEST_F(ViewControlEventsTest, TheDefaultHandlersRunTheCommandsOfMouseEvents) {
    // One command per event: "hit" on r1 with the argument "x" forwarded,
    // then r1's "mark" set to the event's name.
    std::vector<ChildDecl> commands;
    // Each command is named "on-<event>", so the nineteen children have distinct names, and each
    // command reacts to exactly one event.
    for (const ControlEventCase& c : kControlEvents)
        commands.push_back(commandChild(std::string("on-") + c.event,
                                        {{"on-event", c.event},
                                         {"run-event", "hit"},
                                         {"run-event-target", "ui.editor.r1"},
                                         {"run-event-forward-params", "x"},
                                         {"set-attr", "mark"},
                                         {"set-attr-target", "ui.editor.r1"},
                                         {"set-attr-value", c.event}}));
    TestStateView* view = buildView(mainView, "v", {}, commands);
    // Discards the journal entries written while the view was built, so each loop pass compares
    // only what its own event produced.
    takeJournal();

    for (const ControlEventCase& c : kControlEvents) {
        SCOPED_TRACE(c.event);
        CAttrMap args;
        // The integer 1 is what makes a forwarded argument appear as "x=i:1" in the journal.
        args.getOrCreate("x")->value.setInt(1);
        EXPECT_EQ(takeErrorText(view->runEvent(CString(c.event), args)), "");
        std::vector<std::string> expected;
        // Worked cases: mouse-press expects "r1.hit(x=i:1)" then "r1.mark=mouse-press".
        // mouse-enter expects "r1.hit()" because it runs commands without arguments. focus expects
        // an empty journal because its handler runs no command.
        if (c.runsCommands) expected = {c.withArguments ? "r1.hit(x=i:1)" : "r1.hit()", std::string("r1.mark=") + c.event};
        EXPECT_EQ(takeJournal(), expected);
    }
}

// "in" runs only while hover is unset and "out" only while it is set. Each hit therefore shows
// that the commands see the old hover state, and hover changes only after they have run.
TEST_F(ViewControlEventsTest, EnteringAndLeavingSetHoverAfterTheCommands) {
    TestStateView* view = buildView(
        mainView, "v", {},
        {commandChild("in", {{"on-event", "mouse-enter"}, {"condition-state-unset", "hover"}, {"run-event", "hit"},
                             {"run-event-target", "ui.editor.r1"}}),
         commandChild("out", {{"on-event", "mouse-exit"}, {"condition-state-set", "hover"}, {"run-event", "hit"},
                              {"run-event-target", "ui.editor.r2"}})});
    EXPECT_EQ(takeErrorText(view->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"r1.hit()"});
    EXPECT_TRUE(view->isStateSet(CString("hover")));
    EXPECT_EQ(takeErrorText(view->runEvent(CString("mouse-exit"))), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"r2.hit()"});
    EXPECT_FALSE(view->isStateSet(CString("hover")));
}

// Both commands target the failing event. The error must propagate out of runEvent, and hover must
// keep its previous value in both directions.
TEST_F(ViewControlEventsTest, AFailingCommandLeavesHoverAsItWas) {
    TestStateView* view = buildView(
        mainView, "v", {},
        {commandChild("in", {{"on-event", "mouse-enter"}, {"run-event", "fail"}, {"run-event-target", "ui.editor.r1"}}),
         commandChild("out", {{"on-event", "mouse-exit"}, {"run-event", "fail"}, {"run-event-target", "ui.editor.r1"}})});
    EXPECT_EQ(firstLine(takeErrorText(view->runEvent(CString("mouse-enter")))), "Recorder failed.");
    EXPECT_FALSE(view->isStateSet(CString("hover")));
    // Puts hover into the set state by hand, so that the failing mouse-exit can be shown to leave
    // it set.
    ASSERT_EQ(takeErrorText(view->setState(CString("hover"), false)), "");
    EXPECT_EQ(firstLine(takeErrorText(view->runEvent(CString("mouse-exit")))), "Recorder failed.");
    EXPECT_TRUE(view->isStateSet(CString("hover")));
}

// A view with state data reapplies its states on mouse-enter, so its "probe" attribute is
// rewritten with hover listed. A view without state data gets no error, and mouse-enter does not
// create state data for it.
TEST_F(ViewControlEventsTest, HoverNeedsStateDataButNoRegisteredState) {
    TestStateView* withData = buildView(mainView, "with", {{"has-view-states", "true"}},
                                        {stateChild("z", {{"state-attrs", "probe"}})});
    takeJournal();
    EXPECT_EQ(takeErrorText(withData->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"with.probe= [hover]"}) << "the states applied again";

    TestStateView* without = buildView(mainView, "without", {});
    EXPECT_EQ(takeErrorText(without->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(without->getStateData(), nullptr);
}

// The four flags set at build time are read back true. Later setting them to "false" leaves them
// unchanged, while is-click-through follows every change.
TEST_F(ViewControlEventsTest, OnlyClickThroughFollowsItsAttribute) {
    TestStateView* view = buildView(mainView, "v",
                                    {{"is-focusable", "true"},
                                     {"is-intercepting", "true"},
                                     {"is-intercepting-allow-childs", "true"},
                                     {"is-intercepting-hover-other", "true"}});
    EXPECT_FALSE(view->isClickThrough());
    EXPECT_TRUE(view->isFocusable());
    EXPECT_TRUE(view->isIntercepting());
    EXPECT_TRUE(view->isInterceptingAllowChilds());
    EXPECT_TRUE(view->isInterceptingHoverOther());

    // "true" and "1" count as true; "0" and an unknown word such as "maybe" count as false.
    const std::pair<const char*, bool> kClickThrough[] = {{"true", true}, {"0", false}, {"1", true}, {"maybe", false}};
    for (const auto& [text, expected] : kClickThrough) {
        EXPECT_EQ(set(view, "is-click-through", text), "");
        EXPECT_EQ(view->isClickThrough(), expected) << text;
    }
    EXPECT_EQ(set(view, "is-focusable", "false"), "");
    EXPECT_EQ(set(view, "is-intercepting", "false"), "");
    EXPECT_TRUE(view->isFocusable());
    EXPECT_TRUE(view->isIntercepting());
    EXPECT_TRUE(buildView(mainView, "through", {{"is-click-through", "true"}})->isClickThrough());
}

// The counter is shared through the fixture's window. The first view adds one focus-lost call. The
// separate root view built under editor adds none, so the count stays at 1.
TEST_F(ViewControlEventsTest, FocusLostGoesToTheWindow) {
    TestStateView* view = buildView(mainView, "v", {});
    EXPECT_EQ(takeErrorText(view->sendFocusLost()), "");
    EXPECT_EQ(window->focusLost, 1);

    TestStateView* alone = buildView(editor, "alone", {{"is-root-view", "true"}, {"width", "10"}, {"height", "10"}});
    EXPECT_EQ(takeErrorText(alone->sendFocusLost()), "");
    EXPECT_EQ(window->focusLost, 1);
}

}  // namespace
