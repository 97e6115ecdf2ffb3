/*
 * Builds the fixture for the text view interaction tests. SetUp registers the test tags, installs
 * the fonts and image sets, loads the view templates and opens the main window, then keeps its
 * root view and cursor timer. Helpers make text views, value lists and event logs from attribute
 * maps. Each input helper builds the argument map the window would send, runs the event on the
 * view, keeps the first line of any error and lays the root view out again, so the next assertion
 * sees the new layout. TextViewEventLog turns events into strings that take() hands over and
 * clears.
 */
#include "UI/TextViewInputTestSupport.h"

#include <cmath>
#include <cstdio>

#include "UI/CIntervalTimer.h"
#include "UI/CViewCommand.h"

// Binds the log's three handlers by event name; onHit serves every event that eventLog subscribes,
// and onPressed and onReleased serve the commands that mouseCommands makes.
TRV_CLASS_INFO_BEGIN(TextViewEventLog)
    TRV_BIND_EVENT_ARGS("hit", onHit);
    TRV_BIND_EVENT_ARGS("pressed", onPressed);
    TRV_BIND_EVENT_ARGS("released", onReleased);
TRV_CLASS_INFO_END

namespace {

// Tags for the objects these tests create; SetUp registers them before the XML is loaded, so its
// templates and createChild calls can resolve "test:tvi-*" tags.
const CCreatorTableEntry kTextViewInputTestSupportCreators[] = {
    creatorRow<CTextView>("test:tvi-textview"),
    creatorRow<CValueList>("test:tvi-vlist"),
    creatorRow<CGlobalSettings>("test:tvi-settings"),
    creatorRow<TextViewEventLog>("test:tvi-log"),
    creatorRow<TestDynList>("test:tvi-dynlist"),
    creatorRow<CViewCommand>("test:tvi-command"),
    TRV_CREATOR_END,
};

}  // namespace

// Builds one line per event: the event name, then any of the three arguments present, in this
// fixed order, so a hit with index 2 reads "<event> paragraph-index=2".
CError* TextViewEventLog::onHit(CAttrMap& args) {
    // getOrCreate leaves an empty entry when the event carries no name, so the record then starts
    // with an empty string and never fails.
    std::string record = utf8(args.getOrCreate("event-name")->value.getText());
    for (const char* name : {"paragraph-index", "is-cancelled", "text"})
        if (const CAttrValue* value = args.findAttr(name)) record += std::string(" ") + name + "=" + utf8(value->getText());
    records.push_back(record);
    return nullptr;
}

// A missing "is-double-click" is recorded as "?", which tells a press whose command forwarded
// nothing apart from a single click ("0").
CError* TextViewEventLog::onPressed(CAttrMap& args) {
    const CAttrValue* dbl = args.findAttr("is-double-click");
    records.push_back("pressed dbl=" + (dbl ? utf8(dbl->getText()) : std::string("?")));
    return nullptr;
}

CError* TextViewEventLog::onReleased(CAttrMap&) {
    records.push_back("released");
    return nullptr;
}

// Swapping with an empty vector hands over every record and leaves the log empty, so each call
// sees only what happened since the last one.
std::vector<std::string> TextViewEventLog::take() {
    std::vector<std::string> out;
    out.swap(records);
    return out;
}

// The order matters: creators and resources must exist before the XML is loaded, and the window
// must be open before its root view and cursor timer can be found.
void TextViewInputTest::SetUp() {
    PopupTest::SetUp();
    registerTestCreators(kTextViewInputTestSupportCreators);
    // An ASSERT failing here returns from SetUp at once, so later steps never run on a half-built
    // world.
    ASSERT_EQ(installTextResources(CObject::getSharedObject(), resources), "");
    ASSERT_EQ(takeErrorText(root->loadXMLData(CString("TextViewInput.xml"), false)), "");
    settings = dynamic_cast<CGlobalSettings*>(child(ui, "global-settings", "test:tvi-settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(openMain(true), nullptr);
    rootView = main->getRootView();
    // Reaches the timer by two plain-name lookups below the root view; SetUp fails if either is
    // missing.
    cursorTimer = plain(plain(rootView, "window-renderer"), "cursor-timer");
    ASSERT_NE(cursorTimer, nullptr);
}

// Defaults come first and the caller's pairs are appended, so a repeated key is written again
// through getOrCreate and the caller's value wins.
CTextView* TextViewInputTest::textView(const char* name, const AttrPairs& attrs, CObject* parent, int x, int y, int w,
                                       int h) {
    char border[48];
    // Turns the position into the border text, e.g. x 10, y 10 gives "l10 t10".
    std::snprintf(border, sizeof border, "l%d t%d", x, y);
    AttrPairs all = {{"font-name", "shared::text-fonts"},
                     {"text-alignment", "left"},
                     {"text-alignment-v", "top"},
                     {"is-focusable", "true"},
                     {"placement", "overlay"},
                     {"outer-border", border},
                     {"width", std::to_string(w)},
                     {"height", std::to_string(h)}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    CAttrMap map;
    for (const auto& [key, value] : all)
        map.getOrCreate(key.c_str())->value.setFromText(CString::fromUtf8(value.c_str()));
    CTextView* made = nullptr;
    // With no parent the view goes under the main root view that SetUp stored.
    CObject* owner = parent ? parent : rootView;
    EXPECT_EQ(takeErrorText(owner->createChild(&made, CString("test:tvi-textview"), CString(name), false, nullptr, &map)),
              "")
        << name;
    // Lays out only when the owner is a view; a plain owner gives no root view to update.
    if (auto* view = dynamic_cast<CView*>(owner)) {
        EXPECT_EQ(takeErrorText(view->getRootView()->updateLayout()), "");
    }
    return made;
}

// Returns null when the "ui.<name>" list cannot be made, and then sets no items.
CValueList* TextViewInputTest::valueList(const char* name, const std::vector<std::string>& items) {
    auto* list = dynamic_cast<CValueList*>(child(ui, name, "test:tvi-vlist"));
    if (!list) return nullptr;
    CStringArray array;
    for (const std::string& item : items) array.addCopy(CString::fromUtf8(item.c_str()));
    EXPECT_EQ(takeErrorText(list->setItems(array)), "");
    return list;
}

// The list is named "<name>-items", e.g. "menu" gives "ui.menu-items", which the view reads as its
// text source.
CTextView* TextViewInputTest::listView(const char* name, const std::vector<std::string>& items, const AttrPairs& more,
                                       CObject* parent, int h) {
    const std::string listName = std::string(name) + "-items";
    // Gives up, returning null, when the backing list cannot be made, so no view is left without a
    // source.
    if (!valueList(listName.c_str(), items)) return nullptr;
    AttrPairs attrs = {{"text-source", "ui." + listName},
                       {"text-source-single-value", "-1"},
                       {"is-read-only", "true"},
                       {"is-paragraph-selectable", "true"},
                       {"is-paragraph-hoverable", "true"}};
    // Extra attributes come after the list defaults, so they can override them.
    attrs.insert(attrs.end(), more.begin(), more.end());
    return textView(name, attrs, parent, 10, 10, 100, h);
}

TextViewEventLog* TextViewInputTest::eventLog(const char* name, CObject* source,
                                              const std::vector<const char*>& events) {
    auto* log = dynamic_cast<TextViewEventLog*>(child(ui, name, "test:tvi-log"));
    if (!log) return nullptr;
    // Each named event of the source is routed to the log's "hit" handler, i.e. onHit.
    for (const char* event : events) log->listenObject(source->getFullName(), CString(event), CString("hit"));
    return log;
}

void TextViewInputTest::mouseCommands(CView* view, TextViewEventLog* log) {
    const std::string target = utf8(log->getFullName());
    // Pairs each mouse event with the log handler it runs; the commands are named "command0" and
    // "command1" in this order.
    const std::pair<const char*, const char*> commands[] = {{"mouse-press", "pressed"}, {"mouse-release", "released"}};
    int n = 0;
    for (const auto& [event, handler] : commands) {
        CAttrMap map;
        map.getOrCreate("on-event")->value.setText(CString(event));
        map.getOrCreate("run-event")->value.setText(CString(handler));
        map.getOrCreate("run-event-target")->value.setText(CString(target.c_str()));
        // Only "is-double-click" is passed on, which is the argument onPressed reads.
        map.getOrCreate("run-event-forward-params")->value.setText(CString("is-double-click"));
        CObject* made = nullptr;
        const std::string name = "command" + std::to_string(n++);
        EXPECT_EQ(takeErrorText(view->createChild(&made, CString("test:tvi-command"), CString(name.c_str()), false,
                                                  nullptr, &map)),
                  "");
    }
}

// Alt is always off; ctrl and shift become 0 or 1 in the map.
std::string TextViewInputTest::key(CObject* view, std::int32_t code, bool ctrl, bool shift) {
    CAttrMap args;
    args.getOrCreate("is-alt")->value.setInt(0);
    args.getOrCreate("is-ctrl")->value.setInt(ctrl ? 1 : 0);
    args.getOrCreate("is-shift")->value.setInt(shift ? 1 : 0);
    args.getOrCreate("keycode")->value.setInt(code);
    const std::string error = firstLine(takeErrorText(view->runEvent(CString("key-press"), args)));
    // Lays out after every key, so a following key or check sees the text already rewrapped.
    layout();
    return error;
}

std::string TextViewInputTest::type(CObject* view, const std::string& text) {
    std::string errors;
    // The cast keeps bytes above 127 positive, so a byte of 200 is sent as code 200 and not as a
    // negative number; all errors are joined.
    for (char c : text) errors += key(view, static_cast<unsigned char>(c));
    return errors;
}

// Middle of the paragraph's row in view pixels, e.g. y 30 and height 30 give 45.
double TextViewInputTest::rowMiddle(CTextView* view, std::int32_t paragraph) {
    const CTextParagraph& p = view->getTextWrapper()->getParagraph(paragraph);
    return p.y + p.height / 2.0;
}

std::string TextViewInputTest::mouseAt(CObject* view, const char* event, double x, double y, bool doubleClick) {
    CAttrMap args;
    args.getOrCreate("x")->value.setReal(x);
    args.getOrCreate("y")->value.setReal(y);
    // Only a press carries "is-double-click"; moves and releases get just x and y.
    if (std::string(event) == "mouse-press") args.getOrCreate("is-double-click")->value.setInt(doubleClick ? 1 : 0);
    const std::string error = firstLine(takeErrorText(view->runEvent(CString(event), args)));
    layout();
    return error;
}

// For a view that is not a text view there is no row to aim at, so y is 0.
std::string TextViewInputTest::move(CObject* view, std::int32_t paragraph, double x) {
    auto* textView = dynamic_cast<CTextView*>(view);
    return mouseAt(view, "mouse-move", x, textView ? rowMiddle(textView, paragraph) : 0.0);
}

std::string TextViewInputTest::press(CObject* view, std::int32_t paragraph, bool doubleClick, double x) {
    auto* textView = dynamic_cast<CTextView*>(view);
    CAttrMap args;
    args.getOrCreate("x")->value.setReal(x);
    args.getOrCreate("y")->value.setReal(textView ? rowMiddle(textView, paragraph) : 0.0);
    args.getOrCreate("is-double-click")->value.setInt(doubleClick ? 1 : 0);
    const std::string error = firstLine(takeErrorText(view->runEvent(CString("mouse-press"), args)));
    layout();
    return error;
}

std::string TextViewInputTest::release(CObject* view, std::int32_t paragraph, double x) {
    auto* textView = dynamic_cast<CTextView*>(view);
    CAttrMap args;
    args.getOrCreate("x")->value.setReal(x);
    args.getOrCreate("y")->value.setReal(textView ? rowMiddle(textView, paragraph) : 0.0);
    const std::string error = firstLine(takeErrorText(view->runEvent(CString("mouse-release"), args)));
    layout();
    return error;
}

// Joins the error texts of both events; both are empty on success, so the result is "" then.
std::string TextViewInputTest::click(CObject* view, std::int32_t paragraph, bool doubleClick) {
    return press(view, paragraph, doubleClick) + release(view, paragraph);
}

// Runs on the main window with "is-tab" as "1" or "0", then lays out so the focus change shows in
// the layout.
std::string TextViewInputTest::focus(const std::string& viewName, bool isTab) {
    const std::string error = run(main, "change-key-focus",
                                  {{"key-focus-view", viewName.c_str()}, {"is-tab", isTab ? "1" : "0"}});
    layout();
    return error;
}

std::string TextViewInputTest::focused() const { return utf8(shared->getKeyFocusViewName()); }

void TextViewInputTest::layout() {
    if (rootView) {
        EXPECT_EQ(takeErrorText(rootView->updateLayout()), "");
    }
}

// The frame time is taken after the clock moves, so the "render" pulse and the timers it drives
// see the new time.
void TextViewInputTest::advance(int ms) {
    platform.advance(std::uint64_t(ms));
    shared->updateFrameTime();
    EXPECT_EQ(takeErrorText(main->fireEvent(CString("render"), false)), "");
    layout();
}

// One entry per wrapped paragraph's display text, in paragraph order.
std::vector<std::string> TextViewInputTest::texts(CTextView* view) {
    std::vector<std::string> out;
    CTextWrapper* w = view->getTextWrapper();
    for (int i = 0; i < w->getParagraphCount(); ++i) out.push_back(utf8(w->getParagraph(i).displayText));
    return out;
}

std::string TextViewInputTest::text(CTextView* view, std::int32_t paragraph) {
    return utf8(view->getTextWrapper()->getParagraph(paragraph).displayText);
}
