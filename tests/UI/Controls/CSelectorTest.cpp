// The button-row selectors in the control world: the rebuild of the button
// row from a value list (titles, keys, the active button kept or moved, old
// buttons hidden then released), the view commands of each button, and the
// refresh-rate selector storing the clicked rate in a shared attribute of
// temporary application data and following the value that comes back.

#include <string>
#include <utility>
#include <vector>

#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "UI/CValueList.h"
#include "UI/CViewBaseState.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/SelectorTestSupport.h"

namespace {

// A selector whose button hooks record "<event> index=<i>" (and the
// forwarded "xbutton" when there is one).
class TestSelector : public CSelector {
    TRV_OBJECT_CLASS(TestSelector, CSelector)
public:
    // Builds one line per hook call: the event name, then " index=<i>" and " xbutton=<n>" for
    // whichever of those keys the arguments hold, always in that order, so an X-button release on
    // button 1 gives "xbutton index=1 xbutton=2". It returns nullptr, so a recorded hook never
    // reports an error.
    CError* record(const char* what, CAttrMap& args) {
        std::string line = what;
        for (const char* key : {"index", "xbutton"})
            if (const auto* entry = args.find(CString(key))) line += std::string(" ") + key + "=" + utf8(entry->value.getText());
        records.push_back(line);
        return nullptr;
    }
    CError* onButtonEnter(CAttrMap& args) override { return record("enter", args); }
    CError* onButtonExit(CAttrMap& args) override { return record("exit", args); }
    CError* onButtonCancelledR(CAttrMap& args) override { return record("cancelled-r", args); }
    CError* onButtonPressedR(CAttrMap& args) override { return record("pressed-r", args); }
    CError* onButtonReleasedR(CAttrMap& args) override { return record("released-r", args); }
    CError* onButtonXbutton(CAttrMap& args) override { return record("xbutton", args); }
    // Only this hook passes the event on to the base selector after recording it. The command test
    // relies on this, since button 1 must end up active after a plain release.
    CError* onButtonReleased(CAttrMap& args) override {
        record("released", args);
        return CSelector::onButtonReleased(args);
    }
    // Every hook appends here in call order, and the tests compare the whole vector, so order and
    // spacing matter.
    std::vector<std::string> records;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestSelector)
TRV_CLASS_INFO_END

namespace {

// Maps the tag "test:selector" to the recording selector. SetUp registers this table so that
// selector() can create one by tag.
const CCreatorTableEntry kSelectorTestCreators[] = {
    creatorRow<TestSelector>("test:selector"),
    TRV_CREATOR_END,
};

using SelectorAttrList = std::vector<std::pair<const char*, const char*>>;

// Copies each item into a new array in the given order. An empty vector gives an empty array,
// which the "empty" value list relies on.
CStringArray texts(const std::vector<const char*>& items) {
    CStringArray array;
    for (const char* item : items) array.addCopy(item);
    return array;
}

class CSelectorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Both creator tables are registered before the window opens and the file loads, so every
        // tag used by the loaded controls or created later can be resolved.
        registerTestCreators(kSelectorTestCreators);
        registerSelectorTestCreators();
        ASSERT_TRUE(appData.ok());
        ASSERT_NE(openWindow(1.0, 1.0, "400", "300"), nullptr);
        load("Selectors.xml");
    }
    void TearDown() override {
        // The window is destroyed before the final pump, so work it posts while closing runs
        // before the base teardown.
        if (main) {
            CObject::destroy(main);
            main = nullptr;
        }
        pump();
        ControlTest::TearDown();
    }

    // A test selector below the root view, built from the value list
    // "ui.main.<list>" (when given) with the selector's templates.
    TestSelector* selector(const char* name, const SelectorAttrList& extra) {
        // The defaults start every selector with no active button ("active-button" -1) and name
        // the templates it builds its buttons and commands from.
        const SelectorAttrList defaults = {{"placement", "top"},
                                   {"width", "200"},
                                   {"height", "10"},
                                   {"button-tag", "test:sel-button"},
                                   {"button-width", "20"},
                                   {"active-button", "-1"},
                                   {"run-event-params-tag", "test:sel-params"},
                                   {"param-data-tag", "test:sel-param"},
                                   {"view-command-tag", "test:sel-command"}};
        CAttrMap attrs;
        // Defaults go in first and the caller's list second. Because getOrCreate returns the
        // existing entry, a key in both lists ends with the caller's text.
        for (const SelectorAttrList* list : {&defaults, &extra})
            for (const auto& [key, text] : *list) attrs.getOrCreate(key)->value.setFromText(CString(text));
        TestSelector* made = nullptr;
        // This check does not stop the test, so each caller still asserts on the returned pointer.
        EXPECT_EQ(takeErrorText(main->createChild(&made, CString("test:selector"), CString(name), false, nullptr,
                                                  &attrs)),
                  "");
        return made;
    }
    // A manually filled value list under the main window, which selectors reach as
    // "ui.main.<name>".
    CValueList* list(const char* name, const std::vector<const char*>& items) {
        CValueList* made = nullptr;
        EXPECT_EQ(takeErrorText(main->createChild(&made, CString("ui:value-list-manual"), CString(name), false,
                                                  nullptr, nullptr)),
                  "");
        // Items are set only when the list was created, so a failed creation does not dereference
        // null.
        if (made) {
            EXPECT_EQ(takeErrorText(made->setItems(texts(items))), "");
        }
        return made;
    }
    // The "is-active" of every button, as "0100...".
    static std::string activity(CSelector* s) {
        // One character per button, in getButtons order.
        std::string flags;
        for (CObject* b : s->getButtons()) flags += b->getAttrInt("is-active") ? '1' : '0';
        return flags;
    }

    apptest::CTempAppData appData;
};

// ---- Rebuild ----

TEST_F(CSelectorTest, RebuildMakesOneButtonPerTitle) {
    // The lists are created before the selectors so that their title-list paths resolve when each
    // selector is built.
    list("empty", {});
    list("rates", {"80%;0.8", "90"});
    const struct {
        const char* name;
        SelectorAttrList attrs;
        // Without a usable list, "button-count" buttons titled "?" are made. An empty list gives
        // no buttons, even with a count of 3. With ";" as the separator, the title is the part
        // before it and the real title keeps the whole item.
        std::vector<std::pair<const char*, const char*>> buttons;  // title, real-title
    } cases[] = {
        {"no-list", {{"button-count", "3"}}, {{"?", "?"}, {"?", "?"}, {"?", "?"}}},
        {"lost-list", {{"button-count", "2"}, {"button-title-list", "ui.main.none"}}, {{"?", "?"}, {"?", "?"}}},
        {"empty-list", {{"button-count", "3"}, {"button-title-list", "ui.main.empty"}}, {}},
        {"split", {{"button-title-list", "ui.main.rates"}, {"separator-char", ";"}}, {{"80%", "80%;0.8"}, {"90", "90"}}},
        {"whole", {{"button-title-list", "ui.main.rates"}}, {{"80%;0.8", "80%;0.8"}, {"90", "90"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelector* s = selector(c.name, c.attrs);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->getButtons().size(), c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            CObject* b = s->getButtons()[i];
            // Buttons are named by position, from button0 upward, and are children of the selector
            // itself.
            EXPECT_EQ(utf8(b->getName()), "button" + std::to_string(i));
            EXPECT_EQ(b->getParent(), s);
            EXPECT_EQ(utf8(b->getAttrStr("title")), c.buttons[i].first);
            EXPECT_EQ(utf8(b->getAttrStr("real-title")), c.buttons[i].second);
        }
        EXPECT_EQ(s->getActiveButton(), -1);
    }
    // The key is the text after the separator, or the whole title when there is none: "80%;0.8"
    // gives "0.8" and "90" gives "90".
    EXPECT_EQ(utf8(at<TestSelector>("split")->titleKey(CString("80%;0.8"))), "0.8");
    EXPECT_EQ(utf8(at<TestSelector>("split")->titleKey(CString("90"))), "90");
}

TEST_F(CSelectorTest, RebuildKeepsOrMovesTheActiveButton) {
    CValueList* titles = list("titles", {"a;1", "b;2", "c;3", "d;4", "e;5"});
    TestSelector* s = selector("sel", {{"button-title-list", "ui.main.titles"}, {"separator-char", ";"}});
    ASSERT_TRUE(titles && s);
    const struct {
        const char* what;
        std::int32_t activate;  // "active-button" set before the rebuild
        // The active button follows its key across a rebuild. If the key is found, the button at
        // that index becomes active ("z;3" keeps key 3 at index 2). A key that is gone moves
        // activity to button 0, and -1 stays -1.
        std::vector<const char*> items;
        std::int32_t active;
        const char* flags;
    } cases[] = {
        {"same key", 2, {"x;1", "y;2", "z;3"}, 2, "001"},
        {"other key", 2, {"x;1", "y;2", "z;9"}, 0, "100"},
        {"none active", -1, {"p;1", "q;2", "r;3"}, -1, "000"},
        {"list shorter", 4, {"a;1", "b;2", "c;3"}, 0, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Activating index 4 needs five buttons, but the previous case left three, so the
        // five-item list is restored and pumped first.
        if (c.activate >= 4) {
            ASSERT_EQ(takeErrorText(titles->setItems(texts({"a;1", "b;2", "c;3", "d;4", "e;5"}))), "");
            pump();
        }
        ASSERT_EQ(takeErrorText(s->setAttrInt(CString("active-button"), c.activate, true)), "");
        ASSERT_EQ(s->getActiveButton(), c.activate);
        std::vector<CObject*> old = s->getButtons();
        ASSERT_EQ(takeErrorText(titles->setItems(texts(c.items))), "");
        EXPECT_EQ(s->getActiveButton(), c.active);
        EXPECT_EQ(activity(s), c.flags);
        // The old buttons are hidden at once and released through the bridge.
        for (CObject* b : old) EXPECT_EQ(b->getAttrInt("is-hidden"), 1);
        // Right after setItems the hidden old buttons are still children beside the new ones. For
        // example, 5 old plus 3 new gives 8 children, and only 3 remain after the pump.
        EXPECT_EQ(std::size_t(s->getChildCount()), old.size() + c.items.size());
        pump();
        EXPECT_EQ(std::size_t(s->getChildCount()), c.items.size());
        for (CObject* b : s->getButtons()) EXPECT_EQ(b->getAttrInt("is-hidden"), 0);
    }
}

TEST_F(CSelectorTest, ButtonCommandsReportTheirIndex) {
    list("titles", {"a", "b", "c"});
    TestSelector* s = selector("sel", {{"button-title-list", "ui.main.titles"}});
    ASSERT_NE(s, nullptr);
    auto* b = dynamic_cast<CViewBaseState*>(s->getButtons()[1]);
    ASSERT_NE(b, nullptr);
    // Each command runs one hook on button 1, in the order the expected records list them.
    for (const char* event : {"mouse-release", "mouse-cancel-r", "mouse-press-r", "mouse-release-r", "mouse-enter",
                              "mouse-exit"}) {
        CAttrMap args;
        ASSERT_EQ(takeErrorText(b->runCommand(CString(event), &args)), "") << event;
    }
    CAttrMap args;
    // The X-button number travels in the arguments and is recorded after the index.
    args.getOrCreate("xbutton")->value.setFromText(CString("2"));
    ASSERT_EQ(takeErrorText(b->runCommand(CString("mouse-xbutton-release"), &args)), "");
    EXPECT_EQ(s->records, (std::vector<std::string>{"released index=1", "cancelled-r index=1", "pressed-r index=1",
                                                     "released-r index=1", "enter index=1", "exit index=1",
                                                     "xbutton index=1 xbutton=2"}));
    // Only the release, passed on to the base selector, changes which button is active.
    EXPECT_EQ(s->getActiveButton(), 1);
    EXPECT_EQ(activity(s), "010");
}

// ---- Refresh rate ----

TEST_F(CSelectorTest, RateValuePicksTheButtonOfThatTitle) {
    auto* fps = at<CSelectorFPS>("fps");
    ASSERT_NE(fps, nullptr);
    // The stored item is missing: the default 40 arrives through the binding.
    EXPECT_EQ(fps->getActiveButton(), 2);
    const struct {
        const char* value;
        std::int32_t active;
        const char* flags;
    } cases[] = {{"72", 5, "000001"}, {"45", -1, "000000"}, {"20", 0, "100000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(takeErrorText(fps->setAttribute(CString("value"), CString(c.value), true)), "");
        EXPECT_EQ(fps->getActiveButton(), c.active);
        EXPECT_EQ(activity(fps), c.flags);
        EXPECT_EQ(fps->getAttrInt("active-button"), c.active);
    }
}

TEST_F(CSelectorTest, RateClickStoresTheTitleOnce) {
    auto* fps = at<CSelectorFPS>("fps");
    auto* shared = at<CSharedAttribute>("fps-data");
    ASSERT_TRUE(fps && shared);
    const CString item("frames-per-second");
    // Sends the selector the same "button-released" event a button would, with the index as text,
    // and returns its error text.
    const auto click = [&](const char* index) {
        CAttrMap args;
        args.getOrCreate("index")->value.setFromText(CString(index));
        return takeErrorText(fps->runEvent(CString("button-released"), args));
    };
    // Button 4 is the one titled "60". The title is written to global application data at once,
    // before any pump.
    ASSERT_EQ(click("4"), "");
    EXPECT_EQ(utf8(appData.global()->readString(item, CString("<none>"))), "60");
    EXPECT_EQ(fps->getActiveButton(), 4);
    // The stored value returns through the shared attribute into "value".
    pump();
    EXPECT_EQ(utf8(shared->getAttrStr("frames-per-second")), "60");
    EXPECT_EQ(fps->getAttrInt("value"), 60);
    EXPECT_EQ(fps->getActiveButton(), 4);
    EXPECT_EQ(activity(fps), "000010");
    // Nothing more is written: a release on the active button stores nothing.
    appData.global()->writeString(item, CString("marker"), nullptr);
    ASSERT_EQ(click("4"), "");
    EXPECT_EQ(utf8(appData.global()->readString(item, CString("<none>"))), "marker");
    // An index that is no number deactivates every button, storing nothing.
    ASSERT_EQ(click("six"), "");
    EXPECT_EQ(fps->getActiveButton(), -1);
    EXPECT_EQ(activity(fps), "000000");
    EXPECT_EQ(utf8(appData.global()->readString(item, CString("<none>"))), "marker");
    pump();
}

TEST_F(CSelectorTest, RateClickWithoutSharedAttributeOnlyActivates) {
    auto* fps = at<CSelectorFPS>("fps-lost");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->getActiveButton(), 1);
    CAttrMap args;
    args.getOrCreate("index")->value.setFromText(CString("2"));
    ASSERT_EQ(takeErrorText(fps->runEvent(CString("button-released"), args)), "");
    EXPECT_EQ(fps->getActiveButton(), 2);
    EXPECT_EQ(activity(fps), "001");
    EXPECT_EQ(utf8(appData.global()->readString(CString("frames-per-second"), CString("<none>"))), "<none>");
}

}  // namespace
