/*
 * Supplies the objects and fixture for the view-state tests. A single journal, shared by every
 * test object, collects lines such as "r1.hit(...)", "x.probe=..." and "x.strict=...", and
 * takeJournal hands them over. SetUp builds an "editor" bridge holding a window, two recorders and
 * a root view with view states, then clears the journal so the lines from building are dropped.
 * buildView runs an object's passes one at a time, so a test can stop before the children's pass.
 * frame and now move and read the clock that animations use.
 */
#include "UI/ViewStateTestSupport.h"

#include "Core/CStringArray.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CStdEventBridge.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"

// Zero until SetUp stores the clock at the start of each test; times are measured from it.
std::uint64_t TestStateView::sClockStartNs = 0;

TRV_CLASS_INFO_BEGIN(TestStateView)
    TRV_BIND_ATTR("probe", attrProbe);
    TRV_BIND_ATTR("strict", attrStrict);
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(TestStateWindow)
    TRV_BIND_EVENT("focus-lost", onFocusLost);
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(TestRecorder)
    TRV_BIND_EVENT_ARGS("hit", onHit);
    TRV_BIND_EVENT("fail", onFail);
    TRV_BIND_ATTR("mark", attrMark);
    TRV_BIND_ATTR("flag", attrFlag);
TRV_CLASS_INFO_END

namespace {

// Three of these tags are registered as plain CObject types, and "test:vs-plain" builds a bare
// object.
const CCreatorTableEntry kViewStateTestSupportCreators[] = {
    creatorRow<TestStateView>("test:vs-view"),
    creatorRow<TestStateWindow>("test:vs-window"),
    creatorRow<TestRecorder>("test:vs-recorder"),
    creatorRow<CViewState, CObject>("test:vs-state"),
    creatorRow<CViewCommand, CObject>("test:vs-command"),
    creatorRow<CStdEventBridge, CObject>("test:vs-bridge"),
    {"test:vs-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

// Keeps the part after the last dot, e.g. "ui.editor.r1" gives "r1"; a name without a dot is kept
// whole, as rfind's npos plus one is 0.
std::string shortName(const CObject* object) {
    const std::string full = utf8(object->getFullName());
    return full.substr(full.rfind('.') + 1);
}

}  // namespace

// One journal for the whole program, kept by a function-local static; SetUp and TearDown clear it.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string> takeJournal() {
    std::vector<std::string> lines;
    lines.swap(journal());
    return lines;
}

// ---- Test objects ----

double TestStateView::getTime() { return double(CMonotonicClock::nowRaw() - sClockStartNs) * 1e-9; }

// Keys of the view's state set joined by spaces; "" when the view has no state data.
std::string TestStateView::setStates() const {
    std::string text;
    if (!getStateData()) return text;
    for (const auto& entry : getStateData()->stateSet) text += (text.empty() ? "" : " ") + utf8(entry.key);
    return text;
}

CError* TestStateView::attrProbe(const CAttrValue& value) {
    journal().push_back(shortName(this) + ".probe=" + utf8(value.getText()) + " [" + setStates() + "]");
    return nullptr;
}

// The text "bad" is refused with an error and leaves no journal line.
CError* TestStateView::attrStrict(const CAttrValue& value) {
    if (value.getText().equals("bad")) return TRV_ERROR_CTX(getFullName(), "Strict value refused.");
    journal().push_back(shortName(this) + ".strict=" + utf8(value.getText()));
    return nullptr;
}

CError* TestRecorder::onHit(CAttrMap& args) {
    // Each value's kind indexes this table for the one-letter prefix written before its text.
    static const char kKinds[] = "brispe";
    std::string text;
    for (const auto& entry : args) {
        const std::string name = utf8(entry.key);
        // Drops the routing arguments (sender, event name and any key starting with "listener"),
        // so only the event's own arguments are recorded.
        if (name == "sender" || name == "event-name" || name.rfind("listener", 0) == 0) continue;
        if (!text.empty()) text += " ";
        text += name + "=" + kKinds[entry.value.kind()] + ":" + utf8(entry.value.getText());
    }
    journal().push_back(shortName(this) + ".hit(" + text + ")");
    // The optional hook runs after the line is journaled, so anything it records comes after the
    // hit.
    if (action) action();
    return nullptr;
}

CError* TestRecorder::onFail() { return TRV_ERROR_CTX(getFullName(), "Recorder failed."); }

CError* TestRecorder::attrMark(const CAttrValue& value) {
    journal().push_back(shortName(this) + ".mark=" + utf8(value.getText()));
    return nullptr;
}

CError* TestRecorder::attrFlag(const CAttrValue& value) {
    journal().push_back(shortName(this) + ".flag=" + utf8(value.getText()));
    return nullptr;
}

// Puts "state-name" first and names the child "state-<name>", e.g. "hover" gives "state-hover".
ChildDecl stateChild(const std::string& stateName, AttrList attrs) {
    attrs.insert(attrs.begin(), {"state-name", stateName});
    return ChildDecl{"test:vs-state", "state-" + stateName, std::move(attrs)};
}

ChildDecl commandChild(const std::string& name, AttrList attrs) {
    return ChildDecl{"test:vs-command", name, std::move(attrs)};
}

// The text up to the first newline; text without one is returned whole.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---- Fixture ----

void ViewStateTest::SetUp() {
    // Tags are registered before the editor tree is built from them.
    PlacementTest::SetUp();
    registerTestCreators(kViewStateTestSupportCreators);
    journal().clear();
    TestStateView::sClockStartNs = CMonotonicClock::nowRaw();
    editor = makeChild(ui, "test:vs-bridge", "editor");
    window = static_cast<TestStateWindow*>(makeChild(editor, "test:vs-window", "window"));
    r1 = static_cast<TestRecorder*>(makeChild(editor, "test:vs-recorder", "r1"));
    r2 = static_cast<TestRecorder*>(makeChild(editor, "test:vs-recorder", "r2"));
    mainView = buildView(editor, "main",
                         {{"is-root-view", "true"},
                          {"width", "400"},
                          {"height", "300"},
                          {"window", "ui.editor.window"},
                          {"has-view-states", "true"}});
    // Cleared again so that lines written while building are not seen by the test.
    journal().clear();
}

void ViewStateTest::TearDown() {
    // Pumps the platform after the base teardown, then clears what that produced.
    PlacementTest::TearDown();
    platform.pump();
    journal().clear();
}

TestStateView* ViewStateTest::buildView(CObject* parent, const char* name, AttrList attrs,
                                        std::vector<ChildDecl> children, bool finish) {
    // Added without running any pass, so attributes can be set before init.
    auto* view = static_cast<TestStateView*>(addOnly(parent, "test:vs-view", name));
    if (!view) return nullptr;
    for (const auto& [key, text] : attrs)
        EXPECT_EQ(takeErrorText(view->setAttribute(CString(key.c_str()), CString(text.c_str()), false)), "");
    EXPECT_EQ(takeErrorText(view->init()), "") << name;
    EXPECT_EQ(takeErrorText(view->initAttrs()), "") << name;
    // Child errors are collected in childErrors rather than expected, so a test can check a
    // failing child.
    for (const ChildDecl& child : children) childErrors.push_back(addChildObject(view, child));
    // With finish false, the children's pass is left for the test to run.
    if (finish) {
        EXPECT_EQ(takeErrorText(view->initChilds()), "") << name;
    }
    return view;
}

std::string ViewStateTest::addChildObject(CObject* parent, const ChildDecl& decl, CObject** made) {
    CAttrMap map;
    for (const auto& [key, text] : decl.attrs)
        map.getOrCreate(CString(key.c_str()))->value.setFromText(CString(text.c_str()));
    CObject* child = nullptr;
    const std::string error = takeErrorText(
        parent->createChild(&child, CString(decl.tag.c_str()), CString(decl.name.c_str()), false, nullptr, &map));
    if (made) *made = child;
    return error;
}

void ViewStateTest::frame(int ms) {
    // Moves the clock, then fires "render" on the window so timed work sees the new time.
    platform.advance(std::uint64_t(ms));
    EXPECT_EQ(takeErrorText(window->fireEvent(CString("render"), false)), "");
}

// Seconds since SetUp, e.g. 1,500,000,000 ns gives 1.5.
double ViewStateTest::now() const { return double(CMonotonicClock::nowRaw() - TestStateView::sClockStartNs) * 1e-9; }
