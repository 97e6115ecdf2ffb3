// The button in the control world (UI scale 2, no real window): its states
// and commands for each mouse event, the shadow rule, the activity bound to
// a UI param (a simple attribute), the disabled rule, the shared-attribute
// toggle, picture mode, and the item list: empty and undefined values,
// cycling on a click, stepping with the wheel and the extra buttons. The
// commands of the buttons record what ran in "ui.recorder". Popups need a
// window: CButtonWindowTest.cpp.

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "Core/FileTestSupport.h"
#include "UI/CDynListObject.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/ControlRecordSupport.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CButton.h"

namespace {

// A dynamic list whose entries the test sets; an entry written with a
// leading "!" is flagged unavailable by the list (the "!" is not part of
// its text).
class TestItemList : public CDynListObject {
    TRV_OBJECT_CLASS(TestItemList, CDynListObject)
public:
    // Builds the texts in entry order and writes the unavailable flag for every index it fills, so
    // an entry that lost its "!" is shown as available again. For example, {"A", "!B"} gives the
    // texts "A" and "B", with index 1 flagged. Texts such as "[N/A]B" pass through unchanged; the
    // stepping cases expect the button itself not to choose them.
    void getItemTexts(std::int32_t listId, CStringArray& texts) override {
        auto& infos = itemInfo[listId];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The emptiness check comes first, so an empty entry is never indexed at 0 and counts
            // as not flagged.
            const bool flagged = !entries[i].empty() && entries[i][0] == '!';
            texts.addCopy(CString::fromUtf8((flagged ? entries[i].substr(1) : entries[i]).c_str()));
            infos[std::int32_t(i)].isDisabled = flagged;
        }
    }
    // New entries; the list's views are told.
    std::string set(std::vector<std::string> list) {
        entries = std::move(list);
        // Without this notification, a button already bound to the list would keep its old
        // emptiness and disabled state.
        return takeErrorText(notifyUpdated());
    }
    // Public so that itemList can fill it before any button binds. Those writes send no
    // notification; later changes go through set.
    std::vector<std::string> entries;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestItemList)
TRV_CLASS_INFO_END

namespace {

// SetUp registers these creators, so the test tags can be used as child types.
// "test:button-item-list" backs itemList, and "test:button-shared-attribute" backs the
// shared-attribute toggle test. The table ends with TRV_CREATOR_END.
const CCreatorTableEntry kButtonTestCreators[] = {
    creatorRow<TestItemList>("test:button-item-list"),
    creatorRow<CSharedAttribute>("test:button-shared-attribute"),
    TRV_CREATOR_END,
};

using ButtonAttrList = std::vector<std::pair<const char*, const char*>>;
using Records = std::vector<std::string>;

// A separator entry. The stepping cases expect selectNextItem to pass over it and the two-entry
// click to treat it as nothing to choose.
const char* const kButtonSeparator = CValueList::kSeparatorLine;

// Buttons at (5, 5) layout units, 20 x 10: the box (10, 10, 40, 20) in
// window pixels at UI scale 2.
constexpr double kCentreX = 30.0, kCentreY = 20.0;

// Each test gets a window at UI scale 2, the test creators and a recorder on "ui". The helpers
// make buttons laid out at a fixed box, send events at its centre and attach activity params or
// item lists under "ui".
class CButtonTest : public ControlTest {
protected:
    void SetUp() override {
        // The base setup must run first, because the creators, the window and the recorder all
        // hang off the objects it prepares.
        ControlTest::SetUp();
        registerTestCreators(kButtonTestCreators);
        // The update handler of the activity param disables its view, as in
        // the editor.
        CView::installViewAccess();
        // The window must exist before any button is laid out or receives positioned mouse events.
        // ASSERT ends the test here if it cannot open.
        ASSERT_NE(openWindow(2.0, 1.0, "200", "100"), nullptr);
        // Every recordEvent call below writes into this recorder. Tests call take() to read and
        // clear what ran.
        recorder = makeRecorder(ui);
        ASSERT_NE(recorder, nullptr);
    }

    // A button below parent (the root view) whose commands record every
    // mouse event and "popup-result"; the layout runs.
    CButton* button(const char* name, const ButtonAttrList& extra = {}, CObject* parent = nullptr) {
        // Attribute texts are set from the strings before createChild, so the button starts with
        // them rather than receiving them as later changes.
        CAttrMap attrs;
        // The overlay at L5 T5, 20 x 10 layout units, lands at (10, 10) with size 40 x 20 in
        // window pixels at scale 2. That is the box that kCentreX, kCentreY and the picture tests
        // rely on.
        const ButtonAttrList defaults = {{"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"},
                                   {"outer-border", "L5 T5"}, {"width", "20"},        {"height", "10"},
                                   {"has-view-states", "true"}};
        // Defaults go in first and the extra list second. Because getOrCreate reuses an existing
        // key, an extra such as "width" "compact" replaces the default "20" instead of adding a
        // second entry.
        for (const ButtonAttrList* list : {&defaults, &extra})
            for (const auto& [key, text] : *list) attrs.getOrCreate(key)->value.setFromText(CString(text));
        CButton* made = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return a pointer. The
        // streamed name tells which button failed, and the null return makes the caller's ASSERT
        // stop.
        EXPECT_EQ(takeErrorText((parent ? parent : main)
                                    ->createChild(&made, CString("ui:button-base"), CString(name), false, nullptr,
                                                  &attrs)),
                  "")
            << name;
        if (!made) return nullptr;
        // Each of these events gets a recording command, so the tests can check exactly which
        // commands ran and in which order.
        for (const char* event : {"mouse-press", "mouse-release", "mouse-cancel", "mouse-press-r", "mouse-release-r",
                                  "mouse-cancel-r", "mouse-enter", "mouse-exit"})
            recordEvent(made, event);
        // The "xbutton" argument is recorded with the event, giving records such as
        // "mouse-xbutton-release xbutton=1".
        recordEvent(made, "mouse-xbutton-release", "xbutton");
        // A popup result is recorded with whatever of these arguments it carries, for example
        // "popup-result combine-changes=1 index=2 text=C"; "popup-result index=0" shows only the
        // arguments that were given.
        recordEvent(made, "popup-result", "combine-changes index text");
        // Layout runs before the button is returned, so its box is known when the first positioned
        // event arrives.
        layout();
        return made;
    }

    // One event on the button: presses and releases as the window passes
    // them on over its centre, the others without arguments. The error's
    // first line ("" for none).
    std::string event(CButton* b, const std::string& name) {
        // Presses and releases need a position, so they go through the window path at (30, 20),
        // the centre of the box (10 + 40 / 2, 10 + 20 / 2). Names such as "mouse-enter-top" go
        // straight to runEvent; the rows show them recorded as "mouse-enter".
        if (name == "mouse-press" || name == "mouse-release" || name == "mouse-press-r" || name == "mouse-release-r")
            return firstLine(mouse(b, name.c_str(), kCentreX, kCentreY));
        // Only the first line of the error is kept, so a row can compare against a single message.
        return firstLine(takeErrorText(b->runEvent(CString(name.c_str()))));
    }

    // The activity UI param of a button: a simple attribute 0 .. 1.
    CUIParam* activityParam(CButton* b) {
        // "simple-max-value" 1 gives the param the range 0 .. 1. The activity test rounds values
        // in that range to decide whether the button is active.
        return static_cast<CUIParam*>(
            child(b, "ui-param-activity", "ui:ui-param", {{"is-simple-attr", "true"}, {"simple-max-value", "1"}}));
    }

    TestItemList* itemList(const char* name, std::vector<std::string> entries) {
        // Made under "ui", so a button finds it by the path "ui." plus the name.
        auto* list = static_cast<TestItemList*>(child(ui, name, "test:button-item-list"));
        // Filled directly, without notifying, because no button is bound yet. A button created
        // afterwards reads these entries when it binds.
        if (list) list->entries = std::move(entries);
        return list;
    }

    ControlRecorder* recorder = nullptr;
};

// ---- Mouse ----

TEST_F(CButtonTest, MouseEventsSetTheStatesAndRunTheCommands) {
    // One row per scenario. The events are sent in order, and then the pressed flag, the "pushed"
    // and "hover" states and the records are checked. "error" is the first non-empty error among
    // the events.
    struct Row {
        const char* what;
        ButtonAttrList attrs;
        bool inDisabledParent;
        bool failingPress;
        std::vector<std::string> events;
        bool pressed, pushed, hover;
        Records records;
        const char* error;
    };
    // The rows show the rules. Right-button events do nothing without "is-right-click-allowed". A
    // disabled button, or one inside a disabled parent, ignores entering. Leaving while pressed
    // keeps the press but drops "pushed", and re-entering restores both. A failing press command
    // still leaves the button pressed.
    const Row rows[] = {
        {"right button without the flag",
         {},
         false,
         false,
         {"mouse-press-r", "mouse-release-r", "mouse-press-r", "mouse-cancel-r"},
         false,
         false,
         false,
         {},
         ""},
        {"right press with the flag",
         {{"is-right-click-allowed", "true"}},
         false,
         false,
         {"mouse-press-r"},
         true,
         true,
         false,
         {"mouse-press-r"},
         ""},
        {"right press and release with the flag",
         {{"is-right-click-allowed", "true"}},
         false,
         false,
         {"mouse-press-r", "mouse-release-r"},
         false,
         false,
         false,
         {"mouse-press-r", "mouse-release-r"},
         ""},
        {"entering a disabled button", {{"is-disabled", "true"}}, false, false, {"mouse-enter-top"}, false, false,
         false, {}, ""},
        {"entering inside a disabled parent", {}, true, false, {"mouse-enter-top"}, false, false, false, {}, ""},
        {"entering", {}, false, false, {"mouse-enter-top"}, false, false, true, {"mouse-enter"}, ""},
        {"press, then out",
         {},
         false,
         false,
         {"mouse-enter-top", "mouse-press", "mouse-exit-top"},
         true,
         false,
         false,
         {"mouse-enter", "mouse-press", "mouse-exit"},
         ""},
        {"press, out and back in",
         {},
         false,
         false,
         {"mouse-enter-top", "mouse-press", "mouse-exit-top", "mouse-enter-top"},
         true,
         true,
         true,
         {"mouse-enter", "mouse-press", "mouse-exit", "mouse-enter"},
         ""},
        {"release outside after the exit",
         {},
         false,
         false,
         {"mouse-enter-top", "mouse-press", "mouse-exit-top", "mouse-release"},
         false,
         false,
         false,
         {"mouse-enter", "mouse-press", "mouse-exit", "mouse-release"},
         ""},
        {"a cancel ends the press", {}, false, false, {"mouse-press", "mouse-cancel"}, false, false, false,
         {"mouse-press", "mouse-cancel"}, ""},
        {"a failing press command",
         {},
         false,
         true,
         {"mouse-press"},
         true,
         false,
         false,
         {"mouse-press"},
         "Unknown event 'no-such-event'."},
    };
    // Counts the rows, so each button and parent gets a unique name under the shared root.
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CObject* parent = main;
        if (r.inDisabledParent) {
            // A fresh disabled view for each such row. The button inherits the disabled rule from
            // it without any attribute of its own.
            parent = view(main, ("parent" + std::to_string(n)).c_str(), {{"is-disabled", "true"}}, "ui:view");
            ASSERT_NE(parent, nullptr);
        }
        CButton* b = button(("b" + std::to_string(n++)).c_str(), r.attrs, parent);
        ASSERT_NE(b, nullptr);
        // Installed before the events, so the press command fails with the unknown-event error
        // that the row expects.
        if (r.failingPress) failEvent(b, "mouse-press");
        // Drops records from creation and layout, so only the row's events are compared.
        recorder->take();
        std::string error;
        // Every event runs even after an error; only the first error is kept for the comparison.
        for (const std::string& e : r.events) {
            const std::string text = event(b, e);
            if (error.empty()) error = text;
        }
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(b->isPressed(), r.pressed);
        EXPECT_EQ(b->isStateSet(CString("pushed")), r.pushed);
        EXPECT_EQ(b->isStateSet(CString("hover")), r.hover);
        EXPECT_EQ(recorder->take(), r.records);
    }
}

// "is-shadow-hidden": pushed, or active unless a checkbox, or always with
// "ui-style-shadow-hidden"; the release gives back the resting value.
TEST_F(CButtonTest, ShadowIsHiddenWhilePushedActiveOrByStyle) {
    // "resting" is the value with no press. Every case expects 1 while pressed, and the release
    // must return to the resting value.
    struct Case {
        const char* what;
        ButtonAttrList attrs;
        bool active;
        int resting;  // "is-shadow-hidden" without a press
    };
    // An active plain button hides its shadow, while an active checkbox keeps it. The style
    // attribute hides the shadow in every state, even on an active checkbox.
    const Case cases[] = {
        {"plain", {}, false, 0},
        {"active plain button", {}, true, 1},
        {"active checkbox", {{"is-checkbox", "true"}}, true, 0},
        {"style hides it", {{"ui-style-shadow-hidden", "true"}}, false, 1},
        {"style hides it on a checkbox", {{"ui-style-shadow-hidden", "true"}, {"is-checkbox", "true"}}, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CButton* b = button(("s" + std::to_string(n++)).c_str(), c.attrs);
        ASSERT_NE(b, nullptr);
        if (c.active) {
            // Activity is set before the resting value is read, so that value already reflects it.
            ASSERT_EQ(set(b, "is-active", "1"), "");
        }
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), c.resting);
        EXPECT_EQ(event(b, "mouse-press"), "");
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);
        EXPECT_EQ(event(b, "mouse-release"), "");
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), c.resting);
    }
}

// ---- Activity ----

TEST_F(CButtonTest, ActivityFollowsTheUIParamAndWritesItOnceWhenSet) {
    CButton* b = button("act");
    ASSERT_NE(b, nullptr);
    CUIParam* param = activityParam(b);
    ASSERT_NE(param, nullptr);
    // Listening to both sides shows whether an update written to the param comes back as a write
    // ("value-changed") and whether the button's state changed ("state-changed").
    recorder->listenTo(param, "value-changed");
    recorder->listenTo(b, "state-changed");
    // Clears records left over from creating the button and the param.
    recorder->take();

    // The param's value rounded half away from zero: non-zero is active. An
    // update never goes back to the param, not even by the attribute's
    // deferred handler.
    const struct {
        const char* value;
        bool active;
        Records records;
    } updates[] = {
        {"0.4", false, {}},
        {"0.5", true, {"state-changed"}},
        {"-0.5", true, {}},
        {"0", false, {"state-changed"}},
    };
    for (const auto& u : updates) {
        SCOPED_TRACE(u.value);
        ASSERT_EQ(set(param, "shared-attribute-value", u.value), "");
        // Runs the button's deferred attribute handlers, so a write-back from them would show up
        // in the records checked just below.
        ASSERT_EQ(takeErrorText(b->flushPendingAttrs()), "");
        EXPECT_EQ(b->isActive(), u.active);
        EXPECT_EQ(b->getAttrInt("is-active"), u.active ? 1 : 0);
        EXPECT_EQ(b->isStateSet(CString("active")), u.active);
        EXPECT_EQ(recorder->take(), u.records);
    }

    // Set through the attribute: one write of the param, then the change;
    // the same value again does nothing.
    ASSERT_EQ(set(b, "is-active", "1"), "");
    // The param is written first and the state change follows; the stored text has four decimals.
    EXPECT_EQ(recorder->take(), (Records{"value-changed", "state-changed"}));
    EXPECT_EQ(utf8(param->getSharedValueText()), "1.0000");
    // Deferred param handlers are flushed before the repeat, so the repeat's empty record list is
    // not just a pending write that has not run yet.
    ASSERT_EQ(takeErrorText(param->flushPendingAttrs()), "");
    ASSERT_EQ(set(b, "is-active", "1"), "");
    EXPECT_EQ(recorder->take(), Records{});
    ASSERT_EQ(set(b, "is-active", "0"), "");
    EXPECT_EQ(recorder->take(), (Records{"value-changed", "state-changed"}));
    EXPECT_EQ(utf8(param->getSharedValueText()), "0.0000");
}

// The "active" view state is the inverse of the activity: it is set while isActive() is false and
// cleared once "is-active" is 1.
TEST_F(CButtonTest, InverseButtonShowsActiveWhileNotActive) {
    CButton* b = button("inverse", {{"is-inverse", "true"}});
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isActive());
    EXPECT_TRUE(b->isStateSet(CString("active")));
    ASSERT_EQ(set(b, "is-active", "1"), "");
    EXPECT_FALSE(b->isStateSet(CString("active")));
    ASSERT_EQ(set(b, "is-active", "0"), "");
    EXPECT_TRUE(b->isStateSet(CString("active")));
}

// Disabled by its own "is-disabled", by an empty item list, or by an
// activity param that is there but inactive; the update handler's own
// check of the params keeps the button's rule.
TEST_F(CButtonTest, DisabledByItsAttributeAnEmptyListOrAnInactiveActivityParam) {
    // Binding an activity param to this bridge gives a param that exists but is inactive.
    ASSERT_NE(child(ui, "silent", "ui:param-bridge"), nullptr);  // never described: its params are inactive
    enum Param { kNone, kActive, kInactive };
    const struct {
        const char* what;
        bool ownDisabled;
        bool emptyList;
        Param param;
        bool disabled;
    } cases[] = {
        {"nothing", false, false, kNone, false},
        {"its own attribute", true, false, kNone, true},
        {"an empty list", false, true, kNone, true},
        {"an inactive activity param", false, false, kInactive, true},
        {"an active activity param", false, false, kActive, false},
        {"an empty list beside an active param", false, true, kActive, true},
        {"its own attribute beside an active param", true, false, kActive, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "d" + std::to_string(n++);
        // The path under "ui" at which itemList places the list named name + "-list".
        const std::string path = "ui." + name + "-list";
        ButtonAttrList attrs;
        if (c.ownDisabled) attrs.push_back({"is-disabled", "true"});
        if (c.emptyList) {
            // The empty list is made before the button, so the button binds it when it is created.
            ASSERT_NE(itemList((name + "-list").c_str(), {}), nullptr);
            attrs.push_back({"item-list", path.c_str()});
        }
        CButton* b = button(name.c_str(), attrs);
        ASSERT_NE(b, nullptr);
        if (c.param == kActive) {
            // kActive uses the simple-attribute param, which counts as active. kInactive binds the
            // param to the silent bridge instead.
            ASSERT_NE(activityParam(b), nullptr);
        } else if (c.param == kInactive) {
            ASSERT_NE(child(b, "ui-param-activity", "ui:ui-param", {{"bridge", "ui.silent"}}), nullptr);
        }
        EXPECT_EQ(b->isDisabled(), c.disabled);
        // Only an empty list sets this flag; an own "is-disabled" or an inactive param leaves it
        // 0.
        EXPECT_EQ(b->getAttrInt("is-item-list-empty"), c.emptyList ? 1 : 0);
    }
}

// ---- Shared attribute ----

TEST_F(CButtonTest, SharedAttributeToggleStoresTheOppositeBoolean) {
    // The app-data stores below write under this temporary folder.
    filetest::TempFolder temp;
    ASSERT_TRUE(temp.ok());
    // Saved so that the global stores can be put back at the end for later tests.
    CAppData* previous[3] = {CAppData::globalStore(), CAppData::groupStore(), CAppData::localStore()};
    CAppDataGlobal global("Tarvelo", "Audio Plug-Ins");
    CAppDataGroup group("Tarvelo", "Audio Plug-Ins");
    CAppDataLocal local("Tarvelo", "Audio Plug-Ins", "Ondalis");
    // Each store gets an empty first base and the temporary path, with a trailing slash, as the
    // second base.
    for (CAppData* store : {static_cast<CAppData*>(&global), static_cast<CAppData*>(&group),
                            static_cast<CAppData*>(&local)})
        store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
    CAppData::installStores(&global, &group, &local);

    // A shared attribute stored in the local store under "button-toggle", which mirrors its own
    // attribute "value". The toggle reads that attribute and stores the opposite.
    CObject* shared = child(ui, "toggle", "test:button-shared-attribute",
                            {{"storage-type", "local"}, {"attribute", "value"}, {"data-name", "button-toggle"}});
    ASSERT_NE(shared, nullptr);
    CButton* b = button("toggler", {{"shared-attribute", "ui.toggle"}});
    // Points at an object that does not exist, for the case where the toggle must leave the store
    // alone.
    CButton* unbound = button("unbound", {{"shared-attribute", "ui.no-such-attribute"}});
    ASSERT_TRUE(b && unbound);

    // Only "true" and "1" count as true and store "false". "false", a missing attribute and any
    // other text such as "maybe" store "true".
    const struct {
        const char* mirrored;  // null: the attribute is missing
        const char* stored;
    } cases[] = {
        {"true", "false"}, {"1", "false"}, {"false", "true"}, {nullptr, "true"}, {"maybe", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mirrored ? c.mirrored : "missing");
        if (c.mirrored) {
            ASSERT_EQ(takeErrorText(shared->setAttributeRaw(CString("value"), CString(c.mirrored), true)), "");
        } else {
            // Removing the attribute covers the missing case, which also stores "true".
            shared->attributes().erase(CString("value"));
        }
        ASSERT_EQ(takeErrorText(b->runEvent(CString("shared-attr-toggle"))), "");
        EXPECT_EQ(utf8(local.readString(CString("button-toggle"), CString("<none>"))), c.stored);
        // A button whose shared attribute is missing leaves the item alone.
        local.writeString(CString("button-toggle"), CString("kept"), nullptr);
        ASSERT_EQ(takeErrorText(unbound->runEvent(CString("shared-attr-toggle"))), "");
        EXPECT_EQ(utf8(local.readString(CString("button-toggle"), CString("<none>"))), "kept");
    }
    // The shared attribute is destroyed and pending work is pumped before the stores are swapped
    // back.
    CObject::destroy(shared);
    pump();
    CAppData::installStores(previous[0], previous[1], previous[2]);
}

// ---- Picture mode ----

// Frame 0 of "ui.is-pic" (6 x 4 pixels at layer scale 2, so 3 x 2 layout
// units) drawn unresized, aligned in the box (10, 10, 40, 20).
TEST_F(CButtonTest, PictureModeDrawsTheAlignedFrameInsteadOfTheFrame) {
    constexpr std::uint32_t kFirst = 0x3060C0, kSecond = 0xC06030, kBackground = 0x101010;
    // Two frames, each 6 x 4 pixels at layer scale 2 (3 x 2 layout units). At UI scale 2 they are
    // drawn as 6 x 4 window pixels.
    ASSERT_NE(solidSet("is-pic", {{6, 4, kFirst}, {6, 4, kSecond}}, {}, 2.0), nullptr);
    // The box is 40 x 20. Centring gives x = 10 + (40 - 6) / 2 = 27 and y = 10 + (20 - 4) / 2 =
    // 18, while right and bottom give 10 + 34 and 10 + 16. "Center" with a capital letter is not
    // matched and falls back to top.
    const struct {
        const char* h;
        const char* v;
        std::int32_t x, y;
    } cases[] = {
        {"left", "top", 10, 10},
        {"center", "center", 10 + 17, 10 + 8},
        {"right", "bottom", 10 + 34, 10 + 16},
        {"middle", "Center", 10, 10},  // other words: left, top
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.h) + " " + c.v);
        CButton* b = button(("p" + std::to_string(n++)).c_str(), {{"is-picture", "true"},
                                                                {"image-set", "ui.is-pic"},
                                                                {"pic-alignment-h", c.h},
                                                                {"pic-alignment-v", c.v}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getPictureX(), c.x);
        EXPECT_EQ(b->getPictureY(), c.y);
        // The grid covers exactly the button's box, filled with the background, so any frame or
        // border drawn would show as a wrong pixel.
        SectorGrid grid(10, 10, 40, 20, rgbPixel(kBackground));
        render(grid, {b});
        int wrong = 0;
        // Counts every pixel that is not frame 0 inside the picture rectangle or background
        // outside it. A non-zero count means that something besides the aligned picture was drawn.
        for (std::int32_t y = grid.y; y < grid.y + grid.height; ++y)
            for (std::int32_t x = grid.x; x < grid.x + grid.width; ++x) {
                const bool inPicture = x >= c.x && x < c.x + 6 && y >= c.y && y < c.y + 4;
                wrong += grid.pixel(x, y) != rgbPixel(inPicture ? kFirst : kBackground);
            }
        EXPECT_EQ(wrong, 0);
        // Each case's button is removed before the next case creates its own button.
        CObject::destroy(b);
    }

    // "image-set-index" picks the frame and repaints.
    CButton* b = button("indexed", {{"is-picture", "true"}, {"image-set", "ui.is-pic"}});
    ASSERT_NE(b, nullptr);
    const struct {
        const char* index;
        std::uint32_t colour;
    } frames[] = {{"1", kSecond}, {"none", kFirst}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.index);
        // Cleared first, so needsRepaint shows that this index change alone asked for a repaint.
        b->clearRepaintMarks();
        ASSERT_EQ(set(b, "image-set-index", f.index), "");
        EXPECT_TRUE(b->needsRepaint());
        SectorGrid grid(10, 10, 40, 20, rgbPixel(kBackground));
        render(grid, {b});
        EXPECT_EQ(grid.pixel(10, 10), rgbPixel(f.colour));
        // (16, 10) lies just past the 6-pixel width of the picture, so it must stay background.
        EXPECT_EQ(grid.pixel(16, 10), rgbPixel(kBackground));
    }
}

TEST_F(CButtonTest, PictureButtonIsCompactAtThePicturesUnscaledSize) {
    ASSERT_NE(solidSet("is-pic", {{6, 4, 0x3060C0}}, {}, 2.0), nullptr);
    CButton* b = button("compact", {{"is-picture", "true"},
                                    {"image-set", "ui.is-pic"},
                                    {"width", "compact"},
                                    {"height", "compact"}});
    ASSERT_NE(b, nullptr);
    // The compact size is the picture's 3 x 2 layout units, and at UI scale 2 the laid-out rect is
    // 6 x 4.
    EXPECT_EQ(b->getAttrDouble("compact-width"), 3.0);
    EXPECT_EQ(b->getAttrDouble("compact-height"), 2.0);
    EXPECT_EQ(b->getLastTotalRect().width, 6.0);
    EXPECT_EQ(b->getLastTotalRect().height, 4.0);
}

// ---- Item list ----

TEST_F(CButtonTest, ListStateMarksEmptyListsAndUndefinedValues) {
    // "---" is the empty entry: a list of only that entry counts as empty, but beside a real entry
    // it does not. The titles "?" and "---" mark the value undefined even when the list has
    // entries.
    const struct {
        const char* what;
        bool hasList;
        std::vector<std::string> entries;
        const char* title;
        int empty, undefined;
    } cases[] = {
        {"no list", false, {}, "", 0, 0},
        {"no entries", true, {}, "", 1, 1},
        {"only the empty entry", true, {"---"}, "", 1, 1},
        {"one entry", true, {"A"}, "", 0, 0},
        {"the empty entry among others", true, {"---", "B"}, "", 0, 0},
        {"title ?", true, {"A", "B"}, "?", 0, 1},
        {"title ---", true, {"A", "B"}, "---", 0, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "l" + std::to_string(n++);
        const std::string path = "ui." + name + "-list";
        if (c.hasList) {
            ASSERT_NE(itemList((name + "-list").c_str(), c.entries), nullptr);
        }
        // With no list the path is "", which leaves both flags 0.
        CButton* b = button(name.c_str(), {{"item-list", c.hasList ? path.c_str() : ""}, {"title", c.title}});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getAttrInt("is-item-list-empty"), c.empty);
        EXPECT_EQ(b->getAttrInt("is-value-undefined"), c.undefined);
        // Disabled exactly when the list counts as empty.
        EXPECT_EQ(b->isDisabled(), c.empty == 1);
    }

    // The list's updates and the title are followed.
    TestItemList* list = itemList("live", {"A", "B"});
    CButton* b = button("follower", {{"item-list", "ui.live"}});
    ASSERT_TRUE(list && b);
    // The notification in set makes the bound button re-read the list, so it becomes empty and
    // disabled without being created again.
    ASSERT_EQ(list->set({"---"}), "");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 1);
    EXPECT_TRUE(b->isDisabled());
    ASSERT_EQ(list->set({"A", "B"}), "");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 0);
    EXPECT_FALSE(b->isDisabled());
    // A change of title is followed at once: "?" is undefined, while an entry's text such as "B"
    // is not.
    ASSERT_EQ(set(b, "title", "?"), "");
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 1);
    ASSERT_EQ(set(b, "title", "B"), "");
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 0);
}

// A value list is offered through a dynamic list made from the button's
// "dynlist-value-list-tag".
TEST_F(CButtonTest, ValueListIsWrappedAndFollowed) {
    // A manual value list starts with no items, so the wrapped list is empty until setItems runs.
    auto* values = static_cast<CValueList*>(child(ui, "values", "ui:value-list-manual"));
    ASSERT_NE(values, nullptr);
    CButton* b = button("wrapped", {{"item-list", "ui.values"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}});
    ASSERT_NE(b, nullptr);
    // The wrapper is created as a child of the button from the tag and is found under that name.
    EXPECT_NE(b->findChild(CString("dynlist-value-list")), nullptr);
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 1);
    CStringArray items;
    items.addCopy(CString("A"));
    items.addCopy(CString("B"));
    // The wrapper follows the value list, so setting the items clears the empty flag and enables
    // the button.
    ASSERT_EQ(takeErrorText(values->setItems(items)), "");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 0);
    EXPECT_FALSE(b->isDisabled());
}

TEST_F(CButtonTest, ClicksCycleShortListsAndStepsSkipWhatCannotBeChosen) {
    // Its "is-mouse-wheel-on-lists" is set before each case, so the wheel cases run with the value
    // the case asks for.
    CObject* settings = child(ui, "global-settings", "ui:global-settings");
    ASSERT_NE(settings, nullptr);
    enum Action { kCheckRelease, kForward, kBack, kWheelDown, kWheelUp, kWheelNoDelta, kXButton1 };
    // A check-release cycles only lists of two entries whose other entry can be chosen. Stepping
    // wraps in both directions and skips separators, "!" flags and "[N/A]" texts. The wheel works
    // only with the setting on and the button's wheel enabled; only then does it run the
    // extra-button command. Only "is-x-button-allowed" lets that command go on to step the
    // selection.
    const struct {
        const char* what;
        std::vector<std::string> entries;
        int selected;
        Action action;
        ButtonAttrList attrs;
        bool wheelOnLists;
        Records records;
    } cases[] = {
        {"two entries cycle back to the first", {"A", "B"}, 1, kCheckRelease, {}, true, {"popup-result index=0"}},
        {"two entries cycle on", {"A", "B"}, 0, kCheckRelease, {}, true, {"popup-result index=1"}},
        {"three entries do not cycle", {"A", "B", "C"}, 0, kCheckRelease, {}, true, {}},
        {"an unavailable next entry is not chosen", {"A", "[N/A]B"}, 0, kCheckRelease, {}, true, {}},
        {"an empty list has nothing to cycle to", {}, 0, kCheckRelease, {}, true, {}},
        {"a step passes the separator", {"A", kButtonSeparator, "C"}, 0, kForward, {}, true,
         {"popup-result combine-changes=1 index=2 text=C"}},
        {"a step back wraps to the end", {"A", kButtonSeparator, "C"}, 0, kBack, {}, true,
         {"popup-result combine-changes=1 index=2 text=C"}},
        {"a step on wraps to the start", {"A", "B", "C"}, 2, kForward, {}, true,
         {"popup-result combine-changes=1 index=0 text=A"}},
        {"a step passes what the list flags", {"A", "!B", "C"}, 0, kForward, {}, true,
         {"popup-result combine-changes=1 index=2 text=C"}},
        {"nothing to choose", {"!A", "[N/A]B", kButtonSeparator}, 0, kForward, {}, true, {}},
        {"one entry", {"A"}, 0, kForward, {}, true, {}},
        {"the wheel down steps on", {"A", "B", "C"}, 0, kWheelDown, {{"is-x-button-allowed", "true"}}, true,
         {"mouse-xbutton-release xbutton=1", "popup-result combine-changes=1 index=1 text=B"}},
        {"the wheel up steps back", {"A", "B", "C"}, 0, kWheelUp, {{"is-x-button-allowed", "true"}}, true,
         {"mouse-xbutton-release xbutton=2", "popup-result combine-changes=1 index=2 text=C"}},
        {"the wheel without a delta steps back", {"A", "B", "C"}, 0, kWheelNoDelta,
         {{"is-x-button-allowed", "true"}}, true,
         {"mouse-xbutton-release xbutton=2", "popup-result combine-changes=1 index=2 text=C"}},
        {"the wheel without x-buttons only runs the commands", {"A", "B", "C"}, 0, kWheelDown, {}, true,
         {"mouse-xbutton-release xbutton=1"}},
        {"the wheel off for lists", {"A", "B", "C"}, 0, kWheelDown, {{"is-x-button-allowed", "true"}}, false, {}},
        {"the wheel off for the button", {"A", "B", "C"}, 0, kWheelDown,
         {{"is-x-button-allowed", "true"}, {"is-mouse-wheel-disabled", "true"}}, true, {}},
        {"x-buttons off for the button", {"A", "B", "C"}, 0, kXButton1,
         {{"is-x-button-allowed", "true"}, {"is-mouse-wheel-disabled", "true"}}, true, {}},
        {"x-button 1 steps on", {"A", "B", "C"}, 0, kXButton1, {{"is-x-button-allowed", "true"}}, true,
         {"mouse-xbutton-release xbutton=1", "popup-result combine-changes=1 index=1 text=B"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(set(settings, "is-mouse-wheel-on-lists", c.wheelOnLists ? "true" : "false"), "");
        const std::string name = "i" + std::to_string(n++);
        const std::string path = "ui." + name + "-list";
        // attrs holds raw pointers into name, path and selected, so these strings must stay alive
        // until button() has copied them into its attribute map.
        const std::string selected = std::to_string(c.selected);
        ASSERT_NE(itemList((name + "-list").c_str(), c.entries), nullptr);
        ButtonAttrList attrs = c.attrs;
        attrs.push_back({"item-list", path.c_str()});
        attrs.push_back({"selected-item", selected.c_str()});
        CButton* b = button(name.c_str(), attrs);
        ASSERT_NE(b, nullptr);
        // Drops the creation records, so only the action's records are compared.
        recorder->take();
        std::string error;
        // Left empty for the no-delta wheel, which the case expects to step back as the wheel up
        // does.
        CAttrMap args;
        switch (c.action) {
            case kCheckRelease: error = takeErrorText(b->runEvent(CString("popup-toggle-check-release"))); break;
            case kForward: error = takeErrorText(b->selectNextItem(+1, true)); break;
            case kBack: error = takeErrorText(b->selectNextItem(-1, true)); break;
            // A delta of -1 (wheel down) is recorded as xbutton 1 and steps forward; +1 is
            // recorded as xbutton 2 and steps back.
            case kWheelDown: error = mouse(b, "mouse-wheel", kCentreX, kCentreY, 0, -1.0); break;
            case kWheelUp: error = mouse(b, "mouse-wheel", kCentreX, kCentreY, 0, 1.0); break;
            case kWheelNoDelta: error = takeErrorText(b->runEvent(CString("mouse-wheel"), args)); break;
            case kXButton1:
                args.getOrCreate("xbutton")->value.setInt(1);
                error = takeErrorText(b->runEvent(CString("mouse-xbutton-release"), args));
                break;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(recorder->take(), c.records);
    }
}

// Without "ui.global-settings" the settings' defaults hold (the wheel leaves
// lists alone); the missing object is only logged by the reference.
TEST_F(CButtonTest, MissingGlobalSettingsLeaveTheWheelOff) {
    // No "ui.global-settings" is created here, so the button's reference to it finds nothing.
    ASSERT_NE(itemList("list", {"A", "B", "C"}), nullptr);
    CButton* b = button("lonely", {{"item-list", "ui.list"}, {"is-x-button-allowed", "true"}});
    ASSERT_NE(b, nullptr);
    recorder->take();
    // Even with x-buttons allowed, the wheel runs no command, because the default leaves the wheel
    // off for lists.
    EXPECT_EQ(mouse(b, "mouse-wheel", kCentreX, kCentreY, 0, -1.0), "");
    EXPECT_EQ(recorder->take(), Records{});
    // The missing object is only logged. The next check shows that the lookup did not go on to use
    // a null object.
    EXPECT_TRUE(log->contains("Target object not found: ui.global-settings"));
    EXPECT_FALSE(log->contains("NULL pointer usage"));
}

}  // namespace
