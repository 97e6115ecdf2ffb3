// The mouse-event forwarder: each of the fifteen mouse events goes to the
// parent view under its own name and to the target view under the name its
// attribute gives, with the event's argument map where the event has one;
// empty names, a missing target, a failing parent and a target that does
// not know the name.

#include <string>
#include <vector>

#include "UI/ControlRecordSupport.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/WindowInputTestSupport.h"

namespace {

// The recording view of the input tests, under a tag of its own here.
const CCreatorTableEntry kMouseMoveNotifierTestCreators[] = {
    creatorRow<InputView>("test:mmn-view"),
    TRV_CREATOR_END,
};

std::vector<std::string>& heard() { return windowEvents(); }

// The fifteen events, the attributes naming their forwarded names, and
// whether their arguments go along.
const struct MouseMoveNotifierEvent {
    const char* name;
    const char* attr;
    bool hasArgs;
} kEvents[] = {
    {"mouse-cancel", "mouse-cancel-event", false},
    {"mouse-cancel-r", "mouse-cancel-r-event", false},
    {"mouse-enter", "mouse-enter-event", false},
    {"mouse-enter-top", "mouse-enter-top-event", false},
    {"mouse-exit", "mouse-exit-event", false},
    {"mouse-exit-top", "mouse-exit-top-event", false},
    {"mouse-move", "mouse-move-event", true},
    {"mouse-press", "mouse-press-event", true},
    {"mouse-press-r", "mouse-press-r-event", true},
    {"mouse-release", "mouse-release-event", true},
    {"mouse-release-r", "mouse-release-r-event", true},
    {"mouse-top-exit", "mouse-top-exit-event", false},
    {"mouse-wheel", "mouse-wheel-event", true},
    {"mouse-xbutton-press", "mouse-xbutton-press-event", true},
    {"mouse-xbutton-release", "mouse-xbutton-release-event", true},
};
constexpr int kEventCount = int(sizeof kEvents / sizeof kEvents[0]);

using Lines = std::vector<std::string>;
using MouseMoveNotifierAttrList = std::vector<std::pair<std::string, std::string>>;

class CMouseMoveNotifierTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        registerTestCreators(kMouseMoveNotifierTestCreators);
        ASSERT_NE(openWindow(), nullptr);
        parent = static_cast<InputView*>(view(main, "parent", {}, "test:mmn-view"));
        target = static_cast<InputView*>(view(main, "target", {}, "test:mmn-view"));
        ASSERT_TRUE(parent && target);
        // Each record of an event whose arguments carry "m" shows it; the
        // event named by failing fails.
        for (InputView* v : {parent, target})
            v->hook = [this](TestWindowView* self, const std::string& event, CAttrMap* args) -> CError* {
                const CAttrValue* m = args ? args->findAttr("m") : nullptr;
                if (m) heard().back() += " m=" + utf8(m->getText());
                if (self == parent && event == failing)
                    return TRV_ERROR_CTX(self->getFullName(), "@trvstr_Test_fail The view refuses.");
                return nullptr;
            };
        heard().clear();
    }
    void TearDown() override {
        heard().clear();
        ControlTest::TearDown();
    }

    CMouseMoveNotifier* notifier(const char* name, const MouseMoveNotifierAttrList& attrs) {
        CAttrMap map;
        for (const auto& [key, text] : attrs) map.getOrCreate(key.c_str())->value.setFromText(CString(text.c_str()));
        CMouseMoveNotifier* made = nullptr;
        EXPECT_EQ(takeErrorText(parent->createChild(&made, CString("ui:mouse-move-notifier"), CString(name), false,
                                                    nullptr, &map)),
                  "")
            << name;
        return made;
    }
    // Every event with the arguments {"m": its index}; the records.
    static Lines sendAll(CMouseMoveNotifier* n) {
        heard().clear();
        for (int i = 0; i < kEventCount; ++i) {
            CAttrMap args;
            args.getOrCreate("m")->value.setInt(i);
            EXPECT_EQ(takeErrorText(n->runEvent(CString(kEvents[i].name), args)), "") << kEvents[i].name;
        }
        Lines out;
        out.swap(heard());
        return out;
    }
    // What a view hears of the event sent as marker: the arguments reach it
    // when the sent event passes them and its own event takes them.
    static std::string line(const char* view, int event, int marker) {
        std::string text = std::string(view) + ":" + kEvents[event].name;
        if (kEvents[marker].hasArgs && kEvents[event].hasArgs) text += " m=" + std::to_string(marker);
        return text;
    }

    InputView* parent = nullptr;
    InputView* target = nullptr;
    std::string failing;
};

// Each event goes to the parent under its own name, then to the target
// under the name of its attribute (here the next event's name); only the
// events with arguments pass their map on.
TEST_F(CMouseMoveNotifierTest, ForwardsEachEventToParentAndTarget) {
    MouseMoveNotifierAttrList named = {{"is-send-to-parent", "true"}};
    for (int i = 0; i < kEventCount; ++i) named.push_back({kEvents[i].attr, kEvents[(i + 1) % kEventCount].name});
    MouseMoveNotifierAttrList both = named, parentOnly = named;
    both.push_back({"target-view", "^^.target"});
    parentOnly.push_back({"target-view", "^^.no-such-view"});

    CMouseMoveNotifier* toBoth = notifier("both", both);
    CMouseMoveNotifier* toParent = notifier("parent-only", parentOnly);
    ASSERT_TRUE(toBoth && toParent);
    Lines expectBoth, expectParent;
    for (int i = 0; i < kEventCount; ++i) {
        expectBoth.push_back(line("parent", i, i));
        expectBoth.push_back(line("target", (i + 1) % kEventCount, i));
        expectParent.push_back(line("parent", i, i));
    }
    EXPECT_EQ(sendAll(toBoth), expectBoth);
    EXPECT_EQ(sendAll(toParent), expectParent);

    // Nothing goes anywhere without the parent and without names.
    CMouseMoveNotifier* silent = notifier("silent", {{"target-view", "^^.target"}});
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(sendAll(silent), Lines{});
    // The notifier itself takes no "hover" from entering.
    EXPECT_FALSE(toBoth->isStateSet(CString("hover")));
}

// A press forwarded unchanged: the target gets the notifier's map, and a
// button pressed this way is pushed as by the mouse itself.
TEST_F(CMouseMoveNotifierTest, PressReachesTheTargetWithTheSameArguments) {
    CMouseMoveNotifier* n = notifier("press", {{"target-view", "^^.target"}, {"mouse-press-event", "mouse-press"}});
    ASSERT_NE(n, nullptr);
    CAttrMap args;
    args.getOrCreate("x")->value.setReal(12.5);
    args.getOrCreate("y")->value.setReal(3.0);
    args.getOrCreate("is-shift")->value.setInt(1);
    args.getOrCreate("button")->value.setInt(76);
    ASSERT_EQ(takeErrorText(n->runEvent(CString("mouse-press"), args)), "");
    ASSERT_EQ(target->lastArgs.count(), args.count());
    for (const auto& node : args) {
        const CAttrValue* got = target->lastArgs.findAttr(node.key);
        ASSERT_NE(got, nullptr) << utf8(node.key);
        EXPECT_EQ(utf8(got->getText()), utf8(node.value.getText())) << utf8(node.key);
    }

    ControlRecorder* recorder = makeRecorder(ui);
    auto* b = static_cast<CButton*>(view(main, "button", {{"has-view-states", "true"}}, "ui:button-base"));
    ASSERT_TRUE(recorder && b);
    recordEvent(b, "mouse-press");
    CMouseMoveNotifier* caption =
        notifier("caption", {{"target-view", "^^.button"}, {"mouse-press-event", "mouse-press"}});
    ASSERT_NE(caption, nullptr);
    ASSERT_EQ(takeErrorText(caption->runEvent(CString("mouse-press"), args)), "");
    EXPECT_TRUE(b->isStateSet(CString("pushed")));
    EXPECT_EQ(recorder->take(), Lines{"mouse-press"});
}

TEST_F(CMouseMoveNotifierTest, FailuresOfParentOrTargetEndTheEvent) {
    ASSERT_NE(view(main, "plain", {}, "ui:view"), nullptr);
    CMouseMoveNotifier* readout =
        notifier("readout", {{"target-view", "^^.plain"}, {"mouse-enter-event", "readout-enter"}});
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(firstLine(takeErrorText(readout->runEvent(CString("mouse-enter")))), "Unknown event 'readout-enter'.");

    // The parent refuses the release: the target hears nothing of it.
    failing = "mouse-release";
    CMouseMoveNotifier* n = notifier("refused", {{"is-send-to-parent", "true"},
                                                 {"target-view", "^^.target"},
                                                 {"mouse-release-event", "mouse-press"}});
    ASSERT_NE(n, nullptr);
    heard().clear();
    CAttrMap args;
    EXPECT_EQ(firstLine(takeErrorText(n->runEvent(CString("mouse-release"), args))), "The view refuses.");
    EXPECT_EQ(heard(), Lines{"parent:mouse-release"});
}

}  // namespace
