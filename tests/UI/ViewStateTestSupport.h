#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CViewBase.h"
#include "UI/PlacementTestSupport.h"

// Helpers of the state, command, control-event and animation tests: a view
// over the complete base chain standing in for the view class, a window
// stand-in that renders when the test says so, a recorder of what events
// and attributes reach it, and a world on the headless virtual clock.

// Everything the test objects saw, in order.
std::vector<std::string>& journal();
// Takes the journal's lines (it is empty afterwards).
std::vector<std::string> takeJournal();

// "test:vs-view": the view stand-in. Its clock is the headless virtual
// clock (seconds since the test began). "probe" journals
// "<name>.probe=<value> [<states set>]"; "strict" fails for the value "bad"
// and journals every other value.
class TestStateView : public CViewBase {
    TRV_OBJECT_CLASS(TestStateView, CViewBase)
public:
    void invalidateViewSectors(const CViewRect&, CViewBasePlacement*) override {}
    CError* updateLayoutAndHover() override { return updateLayout(); }
    double getTime() override;

    virtual CError* attrProbe(const CAttrValue& value);
    virtual CError* attrStrict(const CAttrValue& value);

    // The names in the state set joined by blanks.
    std::string setStates() const;

    static std::uint64_t sClockStartNs;
};

// "test:vs-window": stands in for the window; counts "focus-lost".
class TestStateWindow : public CObject {
    TRV_OBJECT_CLASS(TestStateWindow, CObject)
public:
    virtual CError* onFocusLost() {
        ++focusLost;
        return nullptr;
    }
    int focusLost = 0;
};

// "test:vs-recorder": "hit" journals "<name>.hit(<arguments>)" (each as
// name=kind:text, kinds b r i s e) and runs action; "fail" returns an
// error; the attributes "mark" and "flag" journal their new values.
class TestRecorder : public CObject {
    TRV_OBJECT_CLASS(TestRecorder, CObject)
public:
    virtual CError* onHit(CAttrMap& args);
    virtual CError* onFail();
    virtual CError* attrMark(const CAttrValue& value);
    virtual CError* attrFlag(const CAttrValue& value);

    std::function<void()> action;
};

// Names and texts of attributes for objects made by the tests.
using AttrList = std::vector<std::pair<std::string, std::string>>;

// A child made with its passes inside a view under construction.
struct ChildDecl {
    std::string tag;
    std::string name;
    AttrList attrs;
};
// A state child named after its state.
ChildDecl stateChild(const std::string& stateName, AttrList attrs);
// A command child.
ChildDecl commandChild(const std::string& name, AttrList attrs);

// "ui" with its window shared data (PlacementTest), and below it the
// bridge owner "ui.editor" (a CStdEventBridge on the headless UI loop) with
// the window stand-in "ui.editor.window", the root view "ui.editor.main"
// (has-view-states; its "window" names the stand-in) and recorders r1, r2.
class ViewStateTest : public PlacementTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A view below parent built as the data-set loader builds one: its
    // attributes, its first two passes, its children complete, then
    // (finish) its third pass. Errors of the children go to childErrors.
    TestStateView* buildView(CObject* parent, const char* name, AttrList attrs, std::vector<ChildDecl> children = {},
                             bool finish = true);
    // A child object with its passes; the error text ("" for none).
    std::string addChildObject(CObject* parent, const ChildDecl& decl, CObject** made = nullptr);
    // Moves the virtual clock on by ms, then the window renders one frame.
    void frame(int ms);
    // Seconds on the views' clock.
    double now() const;

    CHeadlessPlatform platform;
    CObject* editor = nullptr;
    TestStateWindow* window = nullptr;
    TestStateView* mainView = nullptr;
    TestRecorder* r1 = nullptr;
    TestRecorder* r2 = nullptr;
    std::vector<std::string> childErrors;
};

// The first line of an error text.
std::string firstLine(const std::string& text);
