#pragma once

// A world for the text view's interaction: the popup world's real windows
// on the headless platform (the main window "ui.main.window", layout scale
// 3: visual scale 1.5, pixel ratio 2) with the text tests' fonts and image
// sets, the global settings "ui.global-settings", the cursor timer
// ".window-renderer.cursor-timer" of the main root view (a plain object that
// a test fires "tick" on), and the run-time templates of
// tests/data/UI/TextViewInput.xml:
//   "test:tvi-editbox"   an edit box: a view with the text view "readout"
//                        (60 x 20 units) that takes "title",
//                        "paragraph-index" and "temp-editbox-owner" from
//                        the box; Enter ends its edit
//   "test:tvi-keyboard"  an on-screen keyboard: a local popup 120 x 40
//   "test:tvi-timer"     an interval timer on the window's render pulse
//   "test:tvi-tab-list"  the value list of a tab group
//
// Events reach the views with the argument maps the window gives them:
// "key-press" with "keycode", "is-alt", "is-ctrl", "is-shift";
// "mouse-press" with "x", "y" (view pixels), "is-double-click".
//
// Font (TextTestSupport.h): ascent 8, descent 2 units; at layout scale 3 a
// row is ceil(8 x 3 x 0.9998 + 2 x 3) = 30 pixels high.

#include <string>
#include <utility>
#include <vector>

#include "Core/CResourceTable.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/PopupTestSupport.h"
#include "UI/TextViewTestSupport.h"

// "test:tvi-log": records the events it is subscribed to, as
// "<event-name>" followed by " <name>=<value>" for the arguments
// "paragraph-index", "is-cancelled" and "text" that the event carries.
// Its handlers "pressed" and "released" record "pressed dbl=<is-double-click>"
// and "released" (the commands of a view's mouse events run them).
class TextViewEventLog : public CObject {
    TRV_OBJECT_CLASS(TextViewEventLog, CObject)
public:
    virtual CError* onHit(CAttrMap& args);
    virtual CError* onPressed(CAttrMap& args);
    virtual CError* onReleased(CAttrMap& args);
    // The records so far; empty afterwards.
    std::vector<std::string> take();
    std::vector<std::string> records;
};

using AttrPairs = std::vector<std::pair<std::string, std::string>>;

class TextViewInputTest : public PopupTest {
protected:
    static constexpr double kScale = 3.0;
    static constexpr double kRow = 30.0;

    void SetUp() override;

    // A text view (tag "test:tvi-textview") over its parent (the main root
    // view unless given) at (x, y), w x h units, font "shared::text-fonts",
    // left and top aligned, focusable, then these attributes; laid out.
    CTextView* textView(const char* name, const AttrPairs& attrs = {}, CObject* parent = nullptr, int x = 10,
                        int y = 10, int w = 100, int h = 60);
    // A value list "ui.<name>" holding the items.
    CValueList* valueList(const char* name, const std::vector<std::string>& items);
    // "ui.<name>-items" holding the items and a read-only list view of it
    // (every item a paragraph, selectable, hoverable), h units high.
    CTextView* listView(const char* name, const std::vector<std::string>& items, const AttrPairs& more = {},
                        CObject* parent = nullptr, int h = 60);
    // A log "ui.<name>" subscribed to these events of the object.
    TextViewEventLog* eventLog(const char* name, CObject* source, const std::vector<const char*>& events);
    // Commands of the view's "mouse-press" and "mouse-release" that run the
    // log's "pressed" (with the press's "is-double-click") and "released".
    void mouseCommands(CView* view, TextViewEventLog* log);

    // ---- Input as the window delivers it ----
    // "key-press" to the view ("" when no error).
    std::string key(CObject* view, std::int32_t code, bool ctrl = false, bool shift = false);
    // Characters typed into the view one by one.
    std::string type(CObject* view, const std::string& text);
    // Press and release at the middle of a paragraph's row (x 5); a
    // double click when asked.
    std::string press(CObject* view, std::int32_t paragraph, bool doubleClick = false, double x = 5.0);
    std::string release(CObject* view, std::int32_t paragraph, double x = 5.0);
    // "mouse-move" to the middle of a paragraph's row.
    std::string move(CObject* view, std::int32_t paragraph, double x = 5.0);
    // A mouse event at a point of the view (view pixels).
    std::string mouseAt(CObject* view, const char* event, double x, double y, bool doubleClick = false);
    std::string click(CObject* view, std::int32_t paragraph, bool doubleClick = false);
    // The y of a paragraph's middle in view pixels.
    static double rowMiddle(CTextView* view, std::int32_t paragraph);

    // ---- Window ----
    // "change-key-focus" on the main window, then the layout.
    std::string focus(const std::string& viewName, bool isTab = false);
    std::string focus(CObject* view, bool isTab = false) { return focus(utf8(view->getFullName()), isTab); }
    // The full name of the view with the key focus ("" for none).
    std::string focused() const;
    // The main root view's pending layout.
    void layout();
    // The virtual clock moved on and the frame time taken; "render" fired
    // on the main window (interval timers tick).
    void advance(int ms);

    static std::vector<std::string> texts(CTextView* view);
    static std::string text(CTextView* view, std::int32_t paragraph = 0);

    restest::TestResources resources;
    CView* rootView = nullptr;
    CGlobalSettings* settings = nullptr;
    CObject* cursorTimer = nullptr;
};
