/*
 * Input-recording views and a fixture that opens headless windows and aims the scripted pointer at
 * views. The views log each event into the shared windowEvents list as "<name>:<event>", keep the
 * last arguments, and pass the event to an optional hook whose error becomes the handler's result.
 * SetUp installs isTestTextView as the renderer's text-view test and sets the root's VisualScale;
 * TearDown removes the test before the placement world tears down. openAt builds through
 * makeWindow, moves the surface, runs "update-window-origin" and clears the events. pointIn turns
 * a view's pixels into screen points by dividing by the pixel ratio.
 */
#include "UI/WindowInputTestSupport.h"

#include <cstdio>

#include "UI/CViewArea.h"

namespace {

const CCreatorTableEntry kWindowInputTestSupportCreators[] = {
    creatorRow<InputView>("test:input-view"),
    creatorRow<InputTextView>("test:input-text-view"),
    creatorRow<InputWindow>("test:input-window"),
    TRV_CREATOR_END,
};

// dynamic_cast, so classes derived from InputTextView count as text views too.
bool isTestTextView(const CView* view) { return dynamic_cast<const InputTextView*>(view) != nullptr; }

bool isHoverEvent(const std::string& event) {
    // The part after the first colon; with no colon, find gives npos, npos + 1 wraps to 0 and the
    // whole string is compared.
    const std::string name = event.substr(event.find(':') + 1);
    // "mouse-top-exit" and "mouse-exit-top" are separate events, both recorded by TestWindowView,
    // so both are listed.
    return name == "mouse-enter" || name == "mouse-exit" || name == "mouse-enter-top" ||
           name == "mouse-exit-top" || name == "mouse-top-exit";
}

int flag(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    // -1 marks a missing flag so the key line tells it apart from 0.
    return value ? value->getInt() : -1;
}

}  // namespace

// Binds the two events that are not overrides of base handlers; "auto-click" receives its
// arguments, "take-screenshot" none.
TRV_CLASS_INFO_BEGIN(InputView)
    TRV_BIND_EVENT_ARGS("auto-click", onAutoClick);
    TRV_BIND_EVENT("take-screenshot", onTakeScreenshot);
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(InputTextView)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(InputWindow)
TRV_CLASS_INFO_END

CError* InputView::note(const char* event, CAttrMap* args) {
    // Same line format as TestWindowView::record, so dispatched filters both kinds of recording
    // alike.
    windowEvents().push_back(utf8(getName()) + ":" + event);
    // Arguments are copied only when given, so an event without arguments leaves the previous
    // lastArgs in place.
    if (args) lastArgs = *args;
    return hook ? hook(this, event, args) : nullptr;
}

CError* InputView::noteKey(const char* event, CAttrMap& args) {
    const CAttrValue* code = args.findAttr("keycode");
    // Flags are joined without spaces: keycode 65, alt missing, ctrl 1, shift 0 gives
    // "name:key-press 65 -110".
    windowEvents().push_back(utf8(getName()) + ":" + event + " " + std::to_string(code ? code->getInt() : -1) + " " +
                             std::to_string(flag(args, "is-alt")) + std::to_string(flag(args, "is-ctrl")) +
                             std::to_string(flag(args, "is-shift")));
    lastArgs = args;
    return hook ? hook(this, event, &args) : nullptr;
}

void WindowInputTest::SetUp() {
    WindowPlacementTest::SetUp();
    registerTestCreators(kWindowInputTestSupportCreators);
    // A process-wide setting, installed before any window is made and reset to null in TearDown so
    // later fixtures do not inherit it.
    CWindowRenderer::setTextViewTest(isTestTextView);
    // ASSERT stops SetUp at once if the handler reports an error.
    ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.0, true)), "");
}

void WindowInputTest::TearDown() {
    CWindowRenderer::setTextViewTest(nullptr);
    WindowPlacementTest::TearDown();
}

InputWindow* WindowInputTest::openAt(const char* name, double x, double y, int w, int h,
                                     const WindowAttrs& rootAttrs, const WindowAttrs& windowAttrs) {
    auto* window = static_cast<InputWindow*>(
        makeWindow(name, rootAttrs, w, h, true, nullptr, windowAttrs, "test:input-view", "test:input-window"));
    EXPECT_EQ(lastError, "") << name;
    // A null window or one without a surface (closed) gives null; the EXPECT above has already
    // reported makeWindow's error.
    if (!window || !window->surface()) return nullptr;
    CPlatformRect frame = window->surface()->getFrame();
    frame.x = x;
    frame.y = y;
    // Only the origin changes; the frame keeps its size.
    window->surface()->setFrame(frame);
    // Run after the move so the window reads the new frame.
    EXPECT_EQ(run(window, "update-window-origin"), "") << name;
    // Events from opening and moving are discarded so each test starts from an empty record.
    takeEvents();
    return window;
}

InputView* WindowInputTest::place(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra,
                                  const char* tag) {
    char border[48];
    // For x 10 and y 20 this gives "l10 t20".
    std::snprintf(border, sizeof border, "l%d t%d", x, y);
    CAttrMap attrs;
    attrs.getOrCreate("placement")->value.setFromText(CString("overlay"));
    attrs.getOrCreate("outer-border")->value.setFromText(CString(border));
    attrs.getOrCreate("width")->value.setFromText(CString::fromInt(w));
    attrs.getOrCreate("height")->value.setFromText(CString::fromInt(h));
    // Extra attributes come after the defaults, so they can replace the placement, border or size.
    for (const auto& [key, value] : extra) attrs.getOrCreate(key)->value.setFromText(CString(value));
    InputView* made = nullptr;
    EXPECT_EQ(takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &attrs)), "")
        << name;
    if (made) {
        // Laying out from the root computes the new view's area, which pointIn later reads through
        // totalRect.
        EXPECT_EQ(takeErrorText(made->getRootView()->updateLayout()), "") << name;
    }
    return made;
}

CPlatformRect WindowInputTest::pointIn(CView* view, double dx, double dy) {
    CWindowRenderer* window = view->getWindow();
    double x = 0.0, y = 0.0;
    window->getActualPos(x, y);
    const double ratio = window->getPixelRatio();
    const CViewRect& total = view->getArea()->totalRect();
    // The window at (100, 50), ratio 2, total.x 40 and dx 10 give x = 100 + 50 / 2 = 125.
    return CPlatformRect{x + (total.x + dx) / ratio, y + (total.y + dy) / ratio, 0.0, 0.0};
}

CPlatformRect WindowInputTest::centreOf(CView* view) {
    const CViewRect& total = view->getArea()->totalRect();
    // Half the view's total width and height, in the same window pixels that pointIn takes.
    return pointIn(view, total.width / 2, total.height / 2);
}

std::vector<std::string> WindowInputTest::dispatched() {
    std::vector<std::string> out;
    // takeEvents empties the shared list, so dropped hover events are gone for good.
    for (std::string& event : takeEvents())
        if (!isHoverEvent(event)) out.push_back(std::move(event));
    return out;
}

int WindowInputTest::intOf(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    // -999 is the sentinel for a missing argument, as in realOf.
    return value ? value->getInt() : -999;
}

double WindowInputTest::realOf(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : -999.0;
}
