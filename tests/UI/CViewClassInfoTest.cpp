// The class information of the view chain: every name that the placement,
// state, control-event and view classes bind reaches a derived class's
// override without binding it again, handlers with arguments get the
// caller's map, and a failing operation's error gets one frame naming the
// class that binds the name.

#include <cstring>
#include <string>
#include <vector>

#include "UI/ViewTestSupport.h"

namespace {

// Collects the operation name of each override call in order. Each binding's run clears it first,
// so exactly one entry means the bound name reached only that override.
std::vector<std::string> gHits;
// Holds the address of the map that an override with arguments received, or null for the others.
// The test compares it with the caller's own map to show that the map is passed through, not
// rebuilt.
CAttrMap* gLastArgs = nullptr;
// When set, every override returns an error instead of null. SetUp and TearDown both reset it, so
// one test's failing mode never carries into the next.
bool gFailing = false;

// The common body of every override: it records the call, then succeeds or fails according to
// gFailing.
CError* hit(const char* operation, CAttrMap* args) {
    gHits.emplace_back(operation);
    gLastArgs = args;
    return gFailing ? TRV_ERROR("@trvstr_Test_hit_Failed failed") : nullptr;
}

// Each macro defines an override whose recorded name is the stringized method name, so it equals
// the operation column of kBindings. Attribute and no-argument overrides record null arguments;
// the argument form records the address of the map it was given.
#define BOUND_ATTR(m) \
    CError* m(const CAttrValue&) override { return hit(#m, nullptr); }
#define BOUND_EVENT(m) \
    CError* m() override { return hit(#m, nullptr); }
#define BOUND_EVENT_ARGS(m) \
    CError* m(CAttrMap& args) override { return hit(#m, &args); }

// A view class that overrides every bound operation and binds nothing of
// its own (its tag shares CView's tables).
class TestBoundView : public CView {
    TRV_OBJECT_CLASS(TestBoundView, CView)
public:
    BOUND_ATTR(attrAlignmentH)
    BOUND_ATTR(attrAlignmentV)
    BOUND_ATTR(attrCompactWidth)
    BOUND_ATTR(attrCompactHeight)
    BOUND_ATTR(attrDrawOpacity)
    BOUND_ATTR(attrInlineAlignmentH)
    BOUND_ATTR(attrInlineAlignmentV)
    BOUND_ATTR(attrInnerBorder)
    BOUND_ATTR(attrIsDisabled)
    BOUND_ATTR(attrIsHidden)
    BOUND_ATTR(attrIsInlineVertical)
    BOUND_ATTR(attrIsNewInlineRow)
    BOUND_ATTR(attrIsVisible)
    BOUND_ATTR(attrMaxWidth)
    BOUND_ATTR(attrMaxHeight)
    BOUND_ATTR(attrMinRatioX)
    BOUND_ATTR(attrMinRatioY)
    BOUND_ATTR(attrMinWidth)
    BOUND_ATTR(attrMinHeight)
    BOUND_ATTR(attrOffsetX)
    BOUND_ATTR(attrOffsetY)
    BOUND_ATTR(attrOpacity)
    BOUND_ATTR(attrOpaqueBorder)
    BOUND_ATTR(attrOuterBorder)
    BOUND_ATTR(attrPlacement)
    BOUND_ATTR(attrRatioX)
    BOUND_ATTR(attrRatioY)
    BOUND_ATTR(attrScrollerWidth)
    BOUND_ATTR(attrScrollerHeight)
    BOUND_ATTR(attrSpread)
    BOUND_ATTR(attrWidth)
    BOUND_ATTR(attrHeight)
    BOUND_EVENT_ARGS(onSetState)
    BOUND_EVENT(onTimer)
    BOUND_EVENT_ARGS(onUnsetState)
    BOUND_ATTR(attrIsClickThrough)
    BOUND_EVENT(onBlur)
    BOUND_EVENT_ARGS(onFocus)
    BOUND_EVENT_ARGS(onKeyPress)
    BOUND_EVENT_ARGS(onKeyRelease)
    BOUND_EVENT(onMouseCancel)
    BOUND_EVENT(onMouseCancelR)
    BOUND_EVENT(onMouseEnter)
    BOUND_EVENT(onMouseEnterTop)
    BOUND_EVENT(onMouseExit)
    BOUND_EVENT(onMouseExitTop)
    BOUND_EVENT(onMouseTopExit)
    BOUND_EVENT_ARGS(onMouseMove)
    BOUND_EVENT_ARGS(onMousePress)
    BOUND_EVENT_ARGS(onMousePressR)
    BOUND_EVENT_ARGS(onMouseRelease)
    BOUND_EVENT_ARGS(onMouseReleaseR)
    BOUND_EVENT_ARGS(onMouseWheel)
    BOUND_EVENT_ARGS(onMouseXButtonPress)
    BOUND_EVENT_ARGS(onMouseXButtonRelease)
    BOUND_ATTR(attrColor)
    BOUND_ATTR(attrDebugArea)
    BOUND_ATTR(attrImageSet)
    BOUND_ATTR(attrImageSetRange)
    BOUND_ATTR(attrIsGradientAnimated)
    BOUND_EVENT(onCloseWindow)
    BOUND_EVENT_ARGS(onDropFiles)
    BOUND_EVENT(onDynamicPaletteUpdated)
    BOUND_EVENT(onGradientTimer)
    BOUND_EVENT(onMinimizeWindow)
    BOUND_EVENT_ARGS(onPreCloseWindow)
    BOUND_EVENT(onPopupClosed)
    BOUND_EVENT_ARGS(onPopupCreated)
    BOUND_EVENT_ARGS(onPopupResult)
    BOUND_EVENT_ARGS(onPopupToggle)
    BOUND_EVENT(onRequestViewAreaUpdates)
};

// Registers the tag "test:view-bound" so that child() can build a TestBoundView. The table ends
// with TRV_CREATOR_END and is registered in SetUp.
const CCreatorTableEntry kViewClassInfoTestCreators[] = {
    creatorRow<TestBoundView, CView>("test:view-bound"),
    TRV_CREATOR_END,
};

// Chooses how run() drives a name: kAttr through setAttribute, both event kinds through runEvent.
// kEventArgs further expects takesArgs to be 1 and the caller's map to reach the override.
enum Kind { kAttr, kEvent, kEventArgs };

struct Binding {
    // The text name driven through the view, as an attribute or an event.
    const char* name;
    Kind kind;
    // The override's method name, matched against gHits.
    const char* operation;
    const char* file;  // source of the class that binds the name
};

// These pointers are compared as strings, when counting bindings per file and when searching an
// error for that file's frame.
constexpr const char* kPlacement = "UI/CViewBasePlacement.cpp";
constexpr const char* kState = "UI/CViewBaseState.cpp";
constexpr const char* kCtlEvents = "UI/CViewBaseCtlEvents.cpp";
constexpr const char* kView = "UI/CView.cpp";

// There are 71 rows grouped by binding file: 32 placement, 3 state, 20 control-event and 16 view.
// The first test checks these group sizes, so a row added to the wrong group fails there.
const Binding kBindings[] = {
    {"alignment-h", kAttr, "attrAlignmentH", kPlacement},
    {"alignment-v", kAttr, "attrAlignmentV", kPlacement},
    {"compact-width", kAttr, "attrCompactWidth", kPlacement},
    {"compact-height", kAttr, "attrCompactHeight", kPlacement},
    {"draw-opacity", kAttr, "attrDrawOpacity", kPlacement},
    {"inline-alignment-h", kAttr, "attrInlineAlignmentH", kPlacement},
    {"inline-alignment-v", kAttr, "attrInlineAlignmentV", kPlacement},
    {"inner-border", kAttr, "attrInnerBorder", kPlacement},
    {"is-disabled", kAttr, "attrIsDisabled", kPlacement},
    {"is-hidden", kAttr, "attrIsHidden", kPlacement},
    {"is-inline-vertical", kAttr, "attrIsInlineVertical", kPlacement},
    {"is-new-inline-row", kAttr, "attrIsNewInlineRow", kPlacement},
    {"is-visible", kAttr, "attrIsVisible", kPlacement},
    {"max-width", kAttr, "attrMaxWidth", kPlacement},
    {"max-height", kAttr, "attrMaxHeight", kPlacement},
    {"min-ratio-x", kAttr, "attrMinRatioX", kPlacement},
    {"min-ratio-y", kAttr, "attrMinRatioY", kPlacement},
    {"min-width", kAttr, "attrMinWidth", kPlacement},
    {"min-height", kAttr, "attrMinHeight", kPlacement},
    {"offset-x", kAttr, "attrOffsetX", kPlacement},
    {"offset-y", kAttr, "attrOffsetY", kPlacement},
    {"opacity", kAttr, "attrOpacity", kPlacement},
    {"opaque-border", kAttr, "attrOpaqueBorder", kPlacement},
    {"outer-border", kAttr, "attrOuterBorder", kPlacement},
    {"placement", kAttr, "attrPlacement", kPlacement},
    {"ratio-x", kAttr, "attrRatioX", kPlacement},
    {"ratio-y", kAttr, "attrRatioY", kPlacement},
    {"scroller-width", kAttr, "attrScrollerWidth", kPlacement},
    {"scroller-height", kAttr, "attrScrollerHeight", kPlacement},
    {"spread", kAttr, "attrSpread", kPlacement},
    {"width", kAttr, "attrWidth", kPlacement},
    {"height", kAttr, "attrHeight", kPlacement},
    {"set-state", kEventArgs, "onSetState", kState},
    {"timer", kEvent, "onTimer", kState},
    {"unset-state", kEventArgs, "onUnsetState", kState},
    {"is-click-through", kAttr, "attrIsClickThrough", kCtlEvents},
    {"blur", kEvent, "onBlur", kCtlEvents},
    {"focus", kEventArgs, "onFocus", kCtlEvents},
    {"key-press", kEventArgs, "onKeyPress", kCtlEvents},
    {"key-release", kEventArgs, "onKeyRelease", kCtlEvents},
    {"mouse-cancel", kEvent, "onMouseCancel", kCtlEvents},
    {"mouse-cancel-r", kEvent, "onMouseCancelR", kCtlEvents},
    {"mouse-enter", kEvent, "onMouseEnter", kCtlEvents},
    {"mouse-enter-top", kEvent, "onMouseEnterTop", kCtlEvents},
    {"mouse-exit", kEvent, "onMouseExit", kCtlEvents},
    {"mouse-exit-top", kEvent, "onMouseExitTop", kCtlEvents},
    {"mouse-top-exit", kEvent, "onMouseTopExit", kCtlEvents},
    {"mouse-move", kEventArgs, "onMouseMove", kCtlEvents},
    {"mouse-press", kEventArgs, "onMousePress", kCtlEvents},
    {"mouse-press-r", kEventArgs, "onMousePressR", kCtlEvents},
    {"mouse-release", kEventArgs, "onMouseRelease", kCtlEvents},
    {"mouse-release-r", kEventArgs, "onMouseReleaseR", kCtlEvents},
    {"mouse-wheel", kEventArgs, "onMouseWheel", kCtlEvents},
    {"mouse-xbutton-press", kEventArgs, "onMouseXButtonPress", kCtlEvents},
    {"mouse-xbutton-release", kEventArgs, "onMouseXButtonRelease", kCtlEvents},
    {"color", kAttr, "attrColor", kView},
    {"debug-area", kAttr, "attrDebugArea", kView},
    {"image-set", kAttr, "attrImageSet", kView},
    {"image-set-range", kAttr, "attrImageSetRange", kView},
    {"is-gradient-animated", kAttr, "attrIsGradientAnimated", kView},
    {"close-window", kEvent, "onCloseWindow", kView},
    {"drop-files", kEventArgs, "onDropFiles", kView},
    {"dynamic-palette-updated", kEvent, "onDynamicPaletteUpdated", kView},
    {"gradient-timer", kEvent, "onGradientTimer", kView},
    {"minimize-window", kEvent, "onMinimizeWindow", kView},
    {"pre-close-window", kEventArgs, "onPreCloseWindow", kView},
    {"popup-closed", kEvent, "onPopupClosed", kView},
    {"popup-created", kEventArgs, "onPopupCreated", kView},
    {"popup-result", kEventArgs, "onPopupResult", kView},
    {"popup-toggle", kEventArgs, "onPopupToggle", kView},
    {"request-view-area-updates", kEvent, "onRequestViewAreaUpdates", kView},
};

// Occurrences of a source file's frame ("<file>( <line> )") in an error.
int framesOf(const std::string& error, const char* file) {
    // The trailing "( " keeps one file name from matching inside another. For example,
    // "UI/CView.cpp( " does not occur within "UI/CViewBasePlacement.cpp( ", because "Base" follows
    // "CView" there.
    const std::string needle = std::string(file) + "( ";
    int n = 0;
    // Each search resumes one character past the last match, so every occurrence is counted once.
    for (std::size_t at = error.find(needle); at != std::string::npos; at = error.find(needle, at + 1)) ++n;
    return n;
}

class CViewClassInfoTest : public ViewTest {
protected:
    // Creators are registered before any test builds a child by tag, and the shared flags are
    // cleared for a fresh start.
    void SetUp() override {
        ViewTest::SetUp();
        registerTestCreators(kViewClassInfoTestCreators);
        gHits.clear();
        gFailing = false;
    }
    // gFailing is cleared before the base teardown runs, so no override still fails while the
    // fixture is torn down.
    void TearDown() override {
        gFailing = false;
        ViewTest::TearDown();
    }
    // Runs the binding's name with a map of its own; the error text.
    std::string run(CObject* target, const Binding& b, CAttrMap& args) {
        if (b.kind == kAttr) return takeErrorText(target->setAttribute(CString(b.name), CString("1"), true));
        return takeErrorText(target->runEvent(CString(b.name), args));
    }
};

TEST_F(CViewClassInfoTest, EveryBoundNameReachesTheOverride) {
    // Slot 3 takes every file not matched earlier, that is, the view group.
    int counts[4] = {0, 0, 0, 0};
    for (const Binding& b : kBindings) {
        const std::string file = b.file;
        ++counts[file == kPlacement ? 0 : file == kState ? 1 : file == kCtlEvents ? 2 : 3];
    }
    // These totals must follow kBindings whenever a name is bound or moved.
    EXPECT_EQ(std::vector<int>(counts, counts + 4), (std::vector<int>{32, 3, 20, 16}));

    CView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    // The child is a TestBoundView whose tag shares CView's tables. Every name therefore resolves
    // through the base classes' bindings.
    CObject* v = child(main, "v", "test:view-bound");
    ASSERT_NE(v, nullptr);
    for (const Binding& b : kBindings) {
        if (b.kind != kAttr) {
            // Events must appear in the class event table, inherited from the base chain, and the
            // table's takesArgs flag must match the row's kind.
            const CEventHandler* handler = v->getClassEventTable()->lookup(CString(b.name));
            ASSERT_NE(handler, nullptr) << b.name;
            EXPECT_EQ(handler->takesArgs, b.kind == kEventArgs ? 1 : 0) << b.name;
        }
        // State is reset per binding, so each check sees only its own call.
        gHits.clear();
        gLastArgs = nullptr;
        gFailing = false;
        CAttrMap args;
        // Success means an empty error and exactly one hit, named after the row's operation.
        EXPECT_EQ(run(v, b, args), "") << b.name;
        EXPECT_EQ(gHits, std::vector<std::string>{b.operation}) << b.name;
        // "set-state" and the others with arguments get the caller's map;
        // "timer" and the others without get none.
        EXPECT_EQ(gLastArgs, b.kind == kEventArgs ? &args : nullptr) << b.name;

        // The same name is run again, now with the override failing.
        gFailing = true;
        const std::string error = run(v, b, args);
        EXPECT_EQ(firstLine(error), "failed") << b.name;
        // Exactly one frame names the binding's file. A second frame would mean the name was bound
        // twice along the chain.
        EXPECT_EQ(framesOf(error, b.file), 1) << b.name << "\n" << error;
        // The binding's frame follows the operation's own.
        const std::size_t second = error.find('\n', error.find('\n') + 1);
        EXPECT_EQ(error.compare(second + 1, std::strlen(b.file), b.file), 0) << b.name << "\n" << error;
    }
}

}  // namespace
