// Commands of views: what one command does with its targets, parameters
// and states, in which order, and a run that survives commands and views
// that go away under it or that come back to it.

#include <functional>
#include <memory>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/FileTestSupport.h"
#include "UI/CViewCommand.h"
#include "UI/ViewStateTestSupport.h"

namespace {

// Registers the shared attribute class under a test tag so the fixture can create one below the
// editor; the end row closes the table.
const CCreatorTableEntry kCommandCreators[] = {
    creatorRow<CSharedAttribute>("test:vc-shared-attr"),
    TRV_CREATOR_END,
};

// Adds stores on a temporary folder (for the shared attribute "ui.editor.shared",
// mirrored in "value", default "peak") and parameter objects:
// "ui.editor.params" with one parameter of each kind and a popup tag, and
// "ui.editor.bad-params" with a child of another tag.
class ViewCommandsTest : public ViewStateTest {
protected:
    void SetUp() override {
        ViewStateTest::SetUp();
        registerTestCreators(kCommandCreators);
        ASSERT_TRUE(temp.ok());
        // The installed stores are saved so TearDown can put them back after the test.
        for (int i = 0; i < 3; ++i) previous[i] = i == 0 ? CAppData::globalStore()
                                                 : i == 1 ? CAppData::groupStore()
                                                          : CAppData::localStore();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        // Every store's folder base points into the temporary folder, so stored values stay inside
        // it.
        for (CAppData* store : {global.get(), group.get(), local.get()})
            store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());
        // A locally stored shared attribute, mirrored into "value" with the default "peak". The
        // reset-shared-attr cases read this mirror.
        ASSERT_EQ(addChildObject(editor, {"test:vc-shared-attr", "shared",
                                          {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "peak"}}},
                                 reinterpret_cast<CObject**>(&shared)),
                  "");

        CObject* params = makeChild(editor, "test:vs-plain", "params");
        // The popup tag becomes a text parameter too: it shows up as popup-tag=s:menu in the
        // journal.
        EXPECT_EQ(takeErrorText(params->setAttribute(CString("popup-tag"), CString("menu"), true)), "");
        // One parameter text of each kind: integer, boolean, empty, plain text and a real number,
        // which the table expects to stay text.
        const std::pair<const char*, const char*> kParams[] = {
            {"i", "5"}, {"b", "true"}, {"e", ""}, {"t", "hello"}, {"r", "2.5"}};
        for (const auto& [attr, value] : kParams)
            addChildObject(params, {"ui:param-data", attr, {{"attr", attr}, {"value", value}}});
        CObject* bad = makeChild(editor, "test:vs-plain", "bad-params");
        addChildObject(bad, {"ui:param-data", "p", {{"attr", "a"}, {"value", "1"}}});
        // A child that is not a parameter follows a valid one. Reading these parameters ends a run
        // with an error.
        addChildObject(bad, {"test:vs-plain", "q", {}});
        // Clears the journal entries left by the setup, so each test sees only its own.
        takeJournal();
    }
    void TearDown() override {
        ViewStateTest::TearDown();
        // Reinstalls the stores that were active before SetUp.
        CAppData::installStores(previous[0], previous[1], previous[2]);
    }

public:
    // For the rows of the table.
    TestRecorder* recorder1() { return r1; }
    // The accessors below let the lambdas of the case table reach the fixture's members.
    CSharedAttribute* sharedAttr() { return shared; }
    void pump() { platform.pump(); }
    void render(int ms) { frame(ms); }

protected:
    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    CAppData* previous[3] = {};
    CSharedAttribute* shared = nullptr;
};

// Each command gets on-event "go" added before it is built, and the run fires "go" once with the
// case's arguments.
struct CommandCase {
    const char* title;
    std::vector<AttrList> commands;  // below the view, answering "go"
    AttrList args;                   // of the event; none: run without
    std::vector<std::string> seen;   // the journal of the run
    std::vector<std::string> log;
    const char* error;  // first line
    // Before the run (the journal is cleared after it) and after it.
    std::function<void(ViewCommandsTest&, TestStateView&)> before;
    std::function<void(ViewCommandsTest&, TestStateView&)> after;
};

// Puts the event and its targets in front of any further attributes of the command.
AttrList hit(const char* targets, AttrList more = {}) {
    more.insert(more.begin(), {{"run-event", "hit"}, {"run-event-target", targets}});
    return more;
}

std::string setOf(TestStateView& v) { return v.setStates(); }

const std::vector<CommandCase>& commandCases() {
    // Built once and kept for the whole program, so the cases must not depend on objects of one
    // fixture run.
    static const std::vector<CommandCase> cases = {
        {"a missing target is logged and skipped",
         {hit("ui.editor.r1 ui.editor.none ui.editor.r2")}, {}, {"r1.hit()", "r2.hit()"},
         {"Target not found: 'ui.editor.none' (command go) // ui.editor.main.v"}, "", nullptr, nullptr},
        {"a parameter child of another tag ends the run",
         {hit("ui.editor.r1", {{"run-event-params", "ui.editor.bad-params"}}), hit("ui.editor.r2")}, {}, {}, {},
         "Unexpected tag 'test:vs-plain', expected <param>.", nullptr, nullptr},
        {"parameters are typed as their texts read; a real number stays text",
         {hit("ui.editor.r1", {{"run-event-params", "ui.editor.params"}})}, {},
         {"r1.hit(b=b:true e=e: i=i:5 popup-tag=s:menu r=s:2.5 t=s:hello)"}, {}, "", nullptr, nullptr},
        {"parameters resolve from the command, missing ones give none",
         {hit("ui.editor.r1", {{"run-event-params", "^^^params"}}), hit("ui.editor.r2", {{"run-event-params", "nowhere"}})},
         {}, {"r1.hit(b=b:true e=e: i=i:5 popup-tag=s:menu r=s:2.5 t=s:hello)", "r2.hit()"}, {}, "", nullptr,
         nullptr},
        {"forwarding copies nothing without arguments",
         {hit("ui.editor.r1", {{"run-event-forward-params", "x"}})}, {}, {"r1.hit()"}, {}, "", nullptr, nullptr},
        {"forwarding copies the named arguments there are, typed",
         {hit("ui.editor.r1", {{"run-event-forward-params", "x  zz"}})}, {{"x", "5"}, {"y", "a"}}, {"r1.hit(x=i:5)"},
         {}, "", nullptr, nullptr},
        {"set-state needs a view as state-target",
         {{{"set-state", "s"}}, {{"set-state", "s"}, {"state-target", "ui.editor.r1"}},
          {{"set-state", "s"}, {"state-target", "ui.editor.none"}}},
         {}, {}, {}, "", nullptr,
         [](ViewCommandsTest&, TestStateView& v) { EXPECT_EQ(setOf(v), ""); }},
        {"set, unset and toggle the states of the state-target",
         {{{"set-state", "a b"}, {"unset-state", "b"}, {"toggle-state", "c"}, {"state-target", "."}}}, {},
         {"v.probe= [a b]", "v.probe= [a]", "v.probe= [a c]"}, {}, "",
         nullptr, [](ViewCommandsTest&, TestStateView& v) { EXPECT_EQ(setOf(v), "a c"); }},
        {"toggle-attr stores the opposite as an integer",
         {{{"toggle-attr", "flag"}, {"toggle-attr-target", "ui.editor.r1"}},
          {{"toggle-attr", "flag"}, {"toggle-attr-target", "ui.editor.r2"}}},
         {}, {"r1.flag=0", "r2.flag=1"}, {}, "",
         [](ViewCommandsTest& t, TestStateView&) {
             EXPECT_EQ(takeErrorText(t.recorder1()->setAttribute(CString("flag"), CString("true"), true)), "");
         },
         [](ViewCommandsTest& t, TestStateView&) {
             const CAttrValue* flag = t.recorder1()->attributes().findAttr("flag");
             ASSERT_NE(flag, nullptr);
             EXPECT_EQ(flag->kind(), CAttrValue::kInt);
         }},
        {"set-attr and toggle-attr act on the view without a target that is found",
         {{{"set-attr", "probe"}, {"set-attr-value", "x"}, {"set-attr-target", "ui.editor.none"}},
          {{"toggle-attr", "strict"}}},
         {}, {"v.probe=x []", "v.strict=1"}, {}, "", nullptr, nullptr},
        {"reset-shared-attr stores the default",
         {{{"reset-shared-attr", "ui.editor.shared"}}, {{"reset-shared-attr", "ui.editor.r1"}}}, {}, {}, {}, "",
         [](ViewCommandsTest& t, TestStateView&) {
             EXPECT_EQ(takeErrorText(t.sharedAttr()->storeValue(CString("rms"))), "");
             // The mirrored "value" is read only after a pump of the loop, both here and in the
             // after check.
             t.pump();
             EXPECT_EQ(utf8(t.sharedAttr()->getAttrStr("value")), "rms");
         },
         [](ViewCommandsTest& t, TestStateView&) {
             t.pump();
             EXPECT_EQ(utf8(t.sharedAttr()->getAttrStr("value")), "peak");
         }},
        {"a state condition is not met during a cross-fade",
         {hit("ui.editor.r1", {{"condition-state-set", "hover"}}),
          hit("ui.editor.r2", {{"condition-state-unset", "pressed"}})},
         {}, {}, {}, "",
         [](ViewCommandsTest&, TestStateView& v) {
             EXPECT_EQ(takeErrorText(v.setState(CString("hover"), false)), "");
             EXPECT_TRUE(v.isAppearanceMorphRunning());
         },
         [](ViewCommandsTest& t, TestStateView& v) {
             t.render(1100);
             t.render(16);
             ASSERT_FALSE(v.isAppearanceMorphRunning());
             EXPECT_EQ(takeErrorText(v.runCommand(CString("go"), nullptr)), "");
             EXPECT_EQ(takeJournal(), (std::vector<std::string>{"r1.hit()", "r2.hit()"}));
             // Unsetting hover starts another change of its look, so the next run is blocked
             // again.
             EXPECT_EQ(takeErrorText(v.unsetState(CString("hover"), true)), "");
             takeJournal();
             EXPECT_EQ(takeErrorText(v.runCommand(CString("go"), nullptr)), "");
             EXPECT_EQ(takeJournal(), std::vector<std::string>{}) << "unset, with its look still changing";
         }},
        {"a command registered twice runs once",
         {hit("ui.editor.r1")}, {}, {"r1.hit()"}, {}, "",
         [](ViewCommandsTest&, TestStateView& v) {
             auto* command = static_cast<CViewCommand*>(v.findChild(CString("c0")));
             // Adding the same command again under the same event leaves one entry.
             v.addEventCommand(CString("go"), command);
             EXPECT_EQ(v.getStateData()->eventCommands.findValue(CString("go"))->count(), 1);
         },
         nullptr},
        {"a detached command is gone, and so is its emptied event",
         {hit("ui.editor.r1")}, {}, {"r1.hit()"}, {}, "", nullptr,
         [](ViewCommandsTest&, TestStateView& v) {
             // Destroying the command removes it, and the event that it leaves empty is removed
             // too, so "go" then runs nothing.
             CObject::destroy(v.findChild(CString("c0")));
             EXPECT_FALSE(v.getStateData()->eventCommands.contains(CString("go")));
             EXPECT_EQ(takeErrorText(v.runCommand(CString("go"), nullptr)), "");
             EXPECT_TRUE(takeJournal().empty());
         }},
        {"the actions of a command run in a fixed order",
         {hit("ui.editor.r1", {{"set-state", "a"}, {"unset-state", "b"}, {"toggle-state", "c"}, {"state-target", "."},
                               {"set-attr", "mark"}, {"set-attr-value", "m"}, {"set-attr-target", "ui.editor.r1"},
                               {"toggle-attr", "flag"}, {"toggle-attr-target", "ui.editor.r1"},
                               {"reset-shared-attr", "ui.editor.shared"}})},
         {}, {"r1.hit()", "v.probe= [a b]", "v.probe= [a]", "v.probe= [a c]", "r1.mark=m", "r1.flag=1"}, {}, "",
         [](ViewCommandsTest& t, TestStateView& v) {
             EXPECT_EQ(takeErrorText(v.setState(CString("b"), false)), "");
             EXPECT_EQ(takeErrorText(t.recorder1()->setAttribute(CString("flag"), CString("false"), true)), "");
             EXPECT_EQ(takeErrorText(t.sharedAttr()->storeValue(CString("rms"))), "");
             t.pump();
         },
         [](ViewCommandsTest& t, TestStateView&) {
             t.pump();
             EXPECT_EQ(utf8(t.sharedAttr()->getAttrStr("value")), "peak");
         }},
        {"a bridged event runs at the next pump of the loop",
         {hit("ui.editor.r1", {{"is-run-event-bridged", "true"}})}, {}, {}, {}, "", nullptr,
         [](ViewCommandsTest& t, TestStateView&) {
             t.pump();
             EXPECT_EQ(takeJournal(), std::vector<std::string>{"r1.hit()"});
         }},
    };
    return cases;
}

TEST_F(ViewCommandsTest, CommandsRunTheirActions) {
    // Each case builds its own view: commands c0, c1 and so on, a state z whose probe mirror
    // journals the set states, and a hover state with a one-second change of look. It runs "go",
    // checks the results and destroys the view, so the next case starts fresh.
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.title);
        std::vector<ChildDecl> children;
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            AttrList attrs = c.commands[i];
            attrs.push_back({"on-event", "go"});
            children.push_back(commandChild("c" + std::to_string(i), attrs));
        }
        children.push_back(stateChild("z", {{"state-attrs", "probe"}}));
        children.push_back(stateChild("hover", {{"state-attrs", "color-state"}, {"color-state", "Hover"},
                                                {"morph-duration", "1"}}));
        TestStateView* view = buildView(mainView, "v", {{"has-view-states", "true"}}, children);
        ASSERT_NE(view, nullptr);
        // The journal is cleared after the before step, so a case sees only the run's entries.
        if (c.before) c.before(*this, *view);
        takeJournal();

        CAttrMap args;
        for (const auto& [key, text] : c.args) args.getOrCreate(CString(key.c_str()))->value.setFromText(CString(text.c_str()));
        LogCapture log;
        // Without arguments the run gets null instead of an empty map.
        const std::string error = takeErrorText(view->runCommand(CString("go"), c.args.empty() ? nullptr : &args));
        EXPECT_EQ(firstLine(error), c.error);
        EXPECT_EQ(takeJournal(), c.seen);
        EXPECT_EQ(log.lines, c.log);
        if (c.after) c.after(*this, *view);
        takeJournal();
        CObject::destroy(view);
    }
}

TEST_F(ViewCommandsTest, ACommandNeedsAViewAsParent) {
    CObject* plain = makeChild(editor, "test:vs-plain", "plain");
    // A command below a plain object fails to attach.
    EXPECT_EQ(firstLine(addChildObject(plain, commandChild("c", {{"on-event", "go"}}))), "Parent object is not a view.");
    // A command gives a view state data.
    TestStateView* view = buildView(mainView, "v", {}, {commandChild("c", hit("ui.editor.r1", {{"on-event", "go"}}))});
    ASSERT_NE(view->getStateData(), nullptr);
    EXPECT_EQ(takeErrorText(view->runCommand(CString("go"), nullptr)), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"r1.hit()"});
}

TEST_F(ViewCommandsTest, ACommandChangingItsEventLeavesNothingBehind) {
    TestStateView* view = buildView(mainView, "v", {}, {commandChild("c", hit("ui.editor.r1", {{"on-event", "go"}}))});
    CObject* command = view->findChild(CString("c"));
    // Moving the command to another event leaves no entry for "go", and destroying the command
    // afterwards leaves none for "other".
    EXPECT_EQ(takeErrorText(command->setAttribute(CString("on-event"), CString("other"), true)), "");
    CObject::destroy(command);
    EXPECT_TRUE(view->getStateData()->eventCommands.isEmpty());
    EXPECT_EQ(takeErrorText(view->runCommand(CString("go"), nullptr)), "");
}

TEST_F(ViewCommandsTest, ARunSkipsCommandsThatWentAwayAndStopsWithItsView) {
    TestStateView* view =
        buildView(mainView, "v", {{"has-view-states", "true"}},
                  {commandChild("c0", hit("ui.editor.r1", {{"on-event", "go"}, {"set-attr", "probe"}, {"set-attr-value", "x"}})),
                   commandChild("c1", hit("ui.editor.r2", {{"on-event", "go"}}))});

    // The first command's event destroys both commands: the first stops
    // after that action, the second does not run.
    r1->action = [view] {
        CObject::destroy(view->findChild(CString("c1")));
        CObject::destroy(view->findChild(CString("c0")));
    };
    EXPECT_EQ(takeErrorText(view->runCommand(CString("go"), nullptr)), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"r1.hit()"});
    EXPECT_EQ(utf8(view->getAttrStr("probe")), "");

    // The event destroys the view itself: nothing after it runs.
    TestStateView* doomed = buildView(
        mainView, "doomed", {},
        {commandChild("c0", hit("ui.editor.r1", {{"on-event", "mouse-enter"}, {"set-state", "x"}, {"state-target", "."},
                                                 {"set-attr", "mark"}, {"set-attr-target", "ui.editor.r2"}})),
         commandChild("c1", hit("ui.editor.r2", {{"on-event", "mouse-enter"}}))});
    // Destroying the view during its own mouse-enter skips c0's remaining set-state and set-attr,
    // and c1 never runs.
    r1->action = [doomed] { CObject::destroy(doomed); };
    EXPECT_EQ(takeErrorText(doomed->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"r1.hit()"});
    EXPECT_EQ(mainView->findChild(CString("doomed")), nullptr);
    // Clears the action so later hits of r1 destroy nothing.
    r1->action = nullptr;
}

TEST_F(ViewCommandsTest, CommandsThatRunThemselvesAgainStopAtTheBound) {
    TestStateView* view = buildView(
        mainView, "v", {},
        {commandChild("again", {{"on-event", "mouse-enter"}, {"run-event", "mouse-enter"}, {"run-event-target", "."}}),
         commandChild("count", hit("ui.editor.r1", {{"on-event", "mouse-enter"}}))});
    LogCapture log;
    // "again" fires mouse-enter on its own view each time it runs, so the nesting grows until the
    // bound. The count command journals once per level, and the bound is logged once with the
    // view's name.
    EXPECT_EQ(takeErrorText(view->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(takeJournal().size(), std::size_t(CViewBaseState::kMaxCommandNesting));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Command runs nested more than 16 deep; commands of 'mouse-enter' "
                                                   "not run // ui.editor.main.v"}));
    // Hover ends up set even though the commands were cut off at the bound.
    EXPECT_TRUE(view->isStateSet(CString("hover")));

    // The next run starts counting afresh and logs again.
    log.lines.clear();
    // Each new run starts at depth zero, so it again reaches the bound and logs one line.
    EXPECT_EQ(takeErrorText(view->runEvent(CString("mouse-enter"))), "");
    EXPECT_EQ(takeJournal().size(), std::size_t(CViewBaseState::kMaxCommandNesting));
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
