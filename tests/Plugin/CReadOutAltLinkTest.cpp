// The alternative readout bound to the shipped instance's chorus depth
// (group 0, named "1"): the value it shows, what leaving the field commits
// to the audio side and records in its undo history, updates that arrive
// while the field is being edited, texts the converter refuses, the
// default value and paste.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "Platform/CClipboardBackend.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CReadOutAlt.h"

using uiparamlink::Attrs;
using wrappertest::numbersOf;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

namespace {

using Names = std::vector<std::string>;

// "test:ra-link-listener": keeps the texts of the "editbox-text-changed"
// events it hears.
class TextChangedLog : public CObject {
    TRV_OBJECT_CLASS(TextChangedLog, CObject)
public:
    virtual CError* onHit(CAttrMap& args) {
        const CAttrValue* text = args.findAttr("text");
        heard.push_back(text ? wrappertest::toStd(text->getText()) : "?");
        return nullptr;
    }
    std::vector<std::string> heard;
};

// "test:ra-link-root": a root view that keeps the messages its error
// window is asked to show.
class MessageRootView : public CView {
    TRV_OBJECT_CLASS(MessageRootView, CView)
public:
    CError* onPopupToggle(CAttrMap& args) override {
        const CAttrValue* message = args.findAttr("title-message");
        messages.push_back(message ? wrappertest::toStd(message->getText()) : "?");
        return nullptr;
    }
    std::vector<std::string> messages;
};

const CCreatorTableEntry kReadOutAltLinkTestCreators[] = {
    creatorRow<TextChangedLog>("test:ra-link-listener"),
    creatorRow<MessageRootView, CView>("test:ra-link-root"),
    TRV_CREATOR_END,
};

class ReadOutAltLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The editor's view world ("ui.window-shared-data", palette, settings,
    // the root view "ui.main"), the bridge "ui.depth", the readout
    // "ui.main.depth" on group 0 of the depth and a listener of its text
    // changes.
    void SetUp() override {
        BindingLinkTest::SetUp();
        setClipboardBackend(&clipboard);
        linktest::registerCreatorsOnce(kReadOutAltLinkTestCreators);
        CObject* ui = editor->ui;
        ASSERT_EQ(errorLines(ui->loadXMLData(CString("ReadOutAltLinkTest.xml"), false)), "");
        make<CWindowSharedData>(ui, "ui:window-shared-data", "window-shared-data", {});
        make<CObject>(ui, "ui:value-list-manual", "color-list", {});
        make<CObject>(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.color-list"}});
        make<CObject>(ui, "ui:global-settings", "global-settings", {});
        mainView = make<MessageRootView>(ui, "test:ra-link-root", "main",
                                         {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
        ASSERT_TRUE(mainView);
        depthBridge = bridge("depth", uiparamlink::kDepth);
        ASSERT_TRUE(depthBridge);
        setDepth(0.008);
        field = readout("depth", {{"default-value", "3"}});
        ASSERT_TRUE(field);
        log = make<TextChangedLog>(ui, "test:ra-link-listener", "log", {});
        ASSERT_TRUE(log);
        log->listenObject(field->getFullName(), CString("editbox-text-changed"), CString("hit"));
        editor->recorder.clear();
    }

    CReadOutAlt* readout(const char* name, Attrs attrs, const char* bridgeName = "ui.depth") {
        attrs.push_back({"bridge", bridgeName});
        attrs.push_back({"group-selector", "0"});
        attrs.push_back({"ui-param-tag", "ui:ui-param"});
        return make<CReadOutAlt>(mainView, "ui:readout-alt", name, attrs);
    }

    // The depth of group 0 written on the audio side; the editor takes the
    // update.
    void setDepth(double value) {
        std::vector<double> values = numbersOf(depth, 0);
        values.at(0) = value;
        writeNumbers(depth, values, 0);
        editor->tick();
    }
    double depthNow() { return numbersOf(depth, 0).at(0); }
    // The parameter's own text of the depth of group 0, as the editor sees
    // it.
    std::string depthText() {
        CString out;
        field->getUIParam()->getValueText(0, out, 0, -1, 0);
        return wrappertest::toStd(out);
    }
    std::string shownText() const { return wrappertest::toStd(field->getEditText()); }

    void run(CObject* target, const char* event, const Attrs& args = {}) {
        CAttrMap map = attrMap(args);
        EXPECT_EQ(errorLines(target->runEvent(CString(event), map)), "") << event;
    }
    // The focus as Tab gives it (everything selected), the text typed over
    // the selection, the focus taken away.
    void focusByTab() { run(field, "focus", {{"is-tab", "1"}}); }
    void typeText(const char* text) {
        for (const char* c = text; *c; ++c) run(field, "key-press", {{"keycode", std::to_string(int(*c)).c_str()}});
    }
    void blur() { run(field, "blur"); }

    void TearDown() override {
        BindingLinkTest::TearDown();
        setClipboardBackend(nullptr);
    }

    CMemoryClipboard clipboard;
    MessageRootView* mainView = nullptr;
    CParamBridge* depthBridge = nullptr;
    CReadOutAlt* field = nullptr;
    TextChangedLog* log = nullptr;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TextChangedLog)
    TRV_BIND_EVENT_ARGS("hit", onHit);
TRV_CLASS_INFO_END

// The field shows the parameter's text for its element and follows the
// audio side's changes while it is not being edited.
TEST_F(ReadOutAltLinkTest, ShowsTheValueAndFollowsIt) {
    ASSERT_NE(field->getUIParam(), nullptr);
    EXPECT_FALSE(depthText().empty());
    EXPECT_EQ(shownText(), depthText());
    const std::string before = shownText();
    setDepth(0.02);
    EXPECT_NE(shownText(), before);
    EXPECT_EQ(shownText(), depthText());
    EXPECT_FALSE(field->isDisabled());
}

// Leaving an unchanged field commits nothing and reports nothing; leaving a
// changed one commits once (one undo entry) and reports once, and the field
// then shows the parameter's own text for the value.
TEST_F(ReadOutAltLinkTest, LeavingCommitsOnlyAChange) {
    const std::size_t entriesBefore = entries().size();
    focusByTab();
    blur();
    EXPECT_EQ(sent("change-param"), 0);
    EXPECT_EQ(entries().size(), entriesBefore);
    EXPECT_EQ(log->heard, Names{});

    focusByTab();
    typeText("5");
    EXPECT_EQ(shownText(), "5");
    blur();
    editor->tick();
    EXPECT_DOUBLE_EQ(depthNow(), depthBridge->textToValue(CString("5"), 0));
    std::vector<std::string> now = entries();
    ASSERT_EQ(now.size(), entriesBefore + 1);
    EXPECT_EQ(now.back(), "Chorus depth change (1)");
    EXPECT_EQ(log->heard, (Names{"5"}));
    EXPECT_EQ(shownText(), depthText());
}

// An update while the field has the focus does not replace the text being
// typed: an edited field commits its text at the blur; an unedited one
// shows the latest value and commits nothing; a changed text that equals
// the parameter's text by then only reports.
TEST_F(ReadOutAltLinkTest, UpdatesWaitWhileTheFieldIsEdited) {
    const std::size_t entriesBefore = entries().size();
    focusByTab();
    typeText("7");
    setDepth(0.02);
    EXPECT_EQ(shownText(), "7");
    blur();
    editor->tick();
    EXPECT_DOUBLE_EQ(depthNow(), depthBridge->textToValue(CString("7"), 0));
    EXPECT_EQ(entries().size(), entriesBefore + 1);
    EXPECT_EQ(log->heard, (Names{"7"}));

    const std::string shownBefore = shownText();
    focusByTab();
    setDepth(0.012);
    EXPECT_EQ(shownText(), shownBefore);
    blur();
    EXPECT_EQ(shownText(), depthText());
    EXPECT_NE(shownText(), shownBefore);
    EXPECT_EQ(entries().size(), entriesBefore + 1);
    EXPECT_EQ(log->heard, (Names{"7"}));

    editor->recorder.clear();
    focusByTab();
    setDepth(0.004);
    const std::string target = depthText();
    typeText(target.c_str());
    blur();
    EXPECT_EQ(sent("change-param"), 0);
    EXPECT_EQ(entries().size(), entriesBefore + 1);
    EXPECT_EQ(log->heard, (Names{"7", target}));
    EXPECT_EQ(shownText(), target);
}

// A text the converter refuses leaves the parameter as it was, and the
// field shows the parameter's text again.
TEST_F(ReadOutAltLinkTest, ARefusedTextDoesNotStay) {
    const double before = depthNow();
    const std::size_t entriesBefore = entries().size();
    focusByTab();
    typeText("abc");
    blur();
    editor->tick();
    EXPECT_DOUBLE_EQ(depthNow(), before);
    EXPECT_EQ(entries().size(), entriesBefore);
    EXPECT_EQ(shownText(), depthText());
    EXPECT_EQ(log->heard, (Names{"abc"}));
}

// A refused text says why: a number with a unit other than the value's
// names the unit and the value (by "value-name", else the parameter's
// name), with the value and its unit; anything else is not a number.
TEST_F(ReadOutAltLinkTest, ARefusedTextSaysWhy) {
    CReadOutAlt* named = readout("named", {{"value-name", "Depth"}});
    ASSERT_TRUE(named);
    struct Case {
        CReadOutAlt* target;
        const char* typed;
        std::string message;
    };
    // The value as the parameter shows it (without its unit), as the
    // messages give it.
    const std::string value = depthText();
    const std::string unitStays = ";[BR]the value stays " + value + " ms.";
    const std::string numberStays = " is not a number;[BR]the value stays " + value + ".";
    const Case cases[] = {
        {named, "35 %", "% is not a unit of Depth" + unitStays},
        {named, "35Hz", "Hz is not a unit of Depth" + unitStays},
        {named, "-2.5e1 dB", "dB is not a unit of Depth" + unitStays},
        {field, "35 %", "% is not a unit of Chorus depth" + unitStays},
        {named, "abc", "\"abc\"" + numberStays},
        {named, "% 35", "\"% 35\"" + numberStays},
        {named, "35 % 2", "\"35 % 2\"" + numberStays},
        {named, "- ms", "\"- ms\"" + numberStays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        mainView->messages.clear();
        run(c.target, "focus", {{"is-tab", "1"}});
        for (const char* t = c.typed; *t; ++t) run(c.target, "key-press", {{"keycode", std::to_string(int(*t)).c_str()}});
        run(c.target, "blur");
        editor->tick();
        EXPECT_DOUBLE_EQ(depthNow(), 0.008);
        EXPECT_EQ(mainView->messages, (Names{c.message}));
    }
}

// An empty field commits "default-value"; a UI param without a value shows
// it (and the field is disabled while its UI param is inactive).
TEST_F(ReadOutAltLinkTest, TheDefaultValueStandsForAnEmptyText) {
    const std::size_t entriesBefore = entries().size();
    focusByTab();
    run(field, "key-press", {{"keycode", std::to_string(0xE004).c_str()}});
    EXPECT_EQ(shownText(), "");
    blur();
    editor->tick();
    EXPECT_DOUBLE_EQ(depthNow(), depthBridge->textToValue(CString("3"), 0));
    EXPECT_EQ(entries().size(), entriesBefore + 1);
    EXPECT_EQ(shownText(), depthText());

    ASSERT_TRUE(bridge("none", ""));
    CReadOutAlt* idle = readout("idle", {{"default-value", "--"}}, "ui.none");
    ASSERT_TRUE(idle);
    EXPECT_EQ(wrappertest::toStd(idle->getEditText()), "--");
    EXPECT_TRUE(idle->isDisabled());
}

// "paste" replaces the whole text and commits it at once, reporting
// nothing.
TEST_F(ReadOutAltLinkTest, PasteCommitsAtOnce) {
    const std::size_t entriesBefore = entries().size();
    setClipboardText(CString("12"));
    run(field, "paste");
    editor->tick();
    EXPECT_DOUBLE_EQ(depthNow(), depthBridge->textToValue(CString("12"), 0));
    EXPECT_EQ(entries().size(), entriesBefore + 1);
    EXPECT_EQ(shownText(), depthText());
    EXPECT_EQ(log->heard, Names{});
    EXPECT_EQ(field->getCursorPos(), -1);
}
