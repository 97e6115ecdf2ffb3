// The undo history view on an editor linked to the shipped instance: edits
// made through a UI param reach it as "undo-history-changed", its buttons
// follow the position, and its clicks and the history button's choice move
// the instance's history.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "Other/MessageBytes.h"
#include "Plugin/PresetControlsLinkSupport.h"
#include "UI/CValueList.h"
#include "UI/Controls/CHistory.h"

using linktest::kToAudio;
using msgbytes::MessageBytes;
using wrappertest::toStd;

namespace {

using Texts = std::vector<std::string>;

class HistoryLinkTest : public presetlink::PresetControlsLinkTest {
protected:
    void SetUp() override {
        PresetControlsLinkTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(bridge("depth", uiparamlink::kDepth), nullptr);
        knob = uiParam(owner("knob"), "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "0"}});
        ASSERT_NE(knob, nullptr);
        view = fromTemplate<CHistory>("test:history", "history");
        ASSERT_NE(view, nullptr);
        editor->recorder.clear();
    }
    // One gesture of the knob: one undo step.
    void edit(double normalized) {
        knob->beginEdit(false, -1, nullptr, false);
        knob->setNormalizedValue(0, -1, uiparamlink::value(normalized));
        knob->endEdit(false);
    }
    int disabled(const char* button) const {
        return view->findObject(CString(".") + button)->getAttrInt("is-disabled");
    }
    // Undo and redo buttons' "is-disabled", and the history button's
    // "selected-item".
    void expectButtons(int undo, int redo, int selected) const {
        EXPECT_EQ(disabled("button-undo"), undo);
        EXPECT_EQ(disabled("button-redo"), redo);
        EXPECT_EQ(view->findObject(CString(".button-select"))->getAttrInt("selected-item"), selected);
    }
    Texts listed() const {
        Texts out;
        for (const CString* item : view->getHistoryList()->getItems()) out.push_back(toStd(*item));
        return out;
    }
    // The positions sent so far.
    std::vector<std::uint32_t> positions() const {
        std::vector<std::uint32_t> out;
        for (const linktest::LinkMessage& m : editor->recorder.messages()) {
            if (m.direction != kToAudio || m.name != "set-undo-history-pos") continue;
            linktest::PayloadReader reader(m.payload);
            out.push_back(reader.u32());
        }
        return out;
    }

    CUIParam* knob = nullptr;
    CHistory* view = nullptr;
};

TEST_F(HistoryLinkTest, EditsEnableUndoAndClicksMoveTheInstancesHistory) {
    // Only the start of the history: nothing to undo or redo.
    EXPECT_EQ(listed(), Texts{"Undo history start"});
    expectButtons(1, 1, 0);

    const double start = depthNow();
    edit(0.25);
    const double first = depthNow();
    edit(0.75);
    const int changes = editor->historyChanges();
    editor->tick();
    EXPECT_EQ(editor->historyChanges(), changes + 1);
    const linktest::History onAudioSide = history();
    ASSERT_EQ(onAudioSide.names.size(), 3u);
    EXPECT_EQ(listed(), onAudioSide.names);
    expectButtons(0, 1, 2);

    ASSERT_EQ(run(view, "undo-clicked"), "");
    EXPECT_EQ(positions(), std::vector<std::uint32_t>{1});
    EXPECT_DOUBLE_EQ(depthNow(), first);
    editor->tick();
    expectButtons(0, 0, 1);

    // The history button's choice: back to the start.
    ASSERT_EQ(run(view, "popup-result", {{"index", "0"}}), "");
    EXPECT_DOUBLE_EQ(depthNow(), start);
    editor->tick();
    expectButtons(1, 0, 0);

    ASSERT_EQ(run(view, "redo-clicked"), "");
    EXPECT_DOUBLE_EQ(depthNow(), first);
    EXPECT_EQ(positions(), (std::vector<std::uint32_t>{1, 0, 1}));
}

TEST_F(HistoryLinkTest, APopupResultWithoutAValidIndexDoesNothing) {
    edit(0.25);
    edit(0.75);
    editor->tick();
    const linktest::History before = history();
    for (const presetlink::Attrs& args : std::vector<presetlink::Attrs>{
             {}, {{"index", "start"}}, {{"index", "-1"}}, {{"index", "3"}}, {{"index", "0.5"}}}) {
        ASSERT_EQ(run(view, "popup-result", args), "");
    }
    EXPECT_TRUE(positions().empty());
    EXPECT_EQ(history(), before);
    ASSERT_EQ(run(view, "popup-result", {{"index", "1"}}), "");
    EXPECT_EQ(positions(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(history().position, 1);
}

TEST_F(HistoryLinkTest, AnEmptyHistoryOrNoPositionDisablesBoth) {
    struct Case {
        const char* what;
        std::uint32_t position;
        std::vector<std::string> names;
        int undo, redo;
        // A position the names do not have: the history stays as it was.
        bool refused = false;
    };
    const Case cases[] = {
        {"no entries", 0, {}, 1, 1},
        {"no position", 0xFFFFFFFFu, {"Undo history start", "Edit"}, 1, 1, true},
        {"at the end", 1, {"Undo history start", "Edit"}, 0, 1},
    };
    std::vector<std::string> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message as the audio side sends it.
        MessageBytes payload;
        payload.u32(c.position).u32(std::uint32_t(c.names.size()));
        for (const std::string& name : c.names) payload.str(name);
        editor->client->messageReader.pointAt(payload.bytes().data(), std::int32_t(payload.size()));
        const std::string error = wrappertest::errorLines(editor->client->onUpdateUndoHistory());
        if (c.refused) {
            EXPECT_NE(error.find("refused"), std::string::npos) << error;
        } else {
            ASSERT_EQ(error, "");
            shown = c.names;
        }
        EXPECT_EQ(listed(), shown);
        EXPECT_EQ(disabled("button-undo"), c.undo);
        EXPECT_EQ(disabled("button-redo"), c.redo);
    }
}

TEST_F(HistoryLinkTest, AMissingChildFailsTheThirdPass) {
    // The history button is looked up only when the log is enabled.
    std::string error;
    fromTemplate<CHistory>("test:history", "history-2", {{"is-log-enabled", "false"}}, &error);
    EXPECT_EQ(error, "");
    // Without children: the redo button is looked up first.
    make<CHistory>(mainView, "ui:history", "history-3", {{"interface-client", "ui.interface-client"}}, &error);
    EXPECT_NE(error.find(".button-redo"), std::string::npos) << error;
    EXPECT_NE(error.find("UI/Controls/CHistory"), std::string::npos) << error;
}

}  // namespace
