/*
 * Exercises the undo history as a whole: submitting action data, moving the position with
 * setHistoryPosition, the maximum entry count, cutting the redo tail, merging of mergeable
 * actions, text and new-group restores, and copying, exchanging and clearing the history. TestUndo
 * counts notifications and records the position it reads inside them. The fixture creates two
 * float parameters, p.a and p.b, each with a group 0 holding 0.0. Every act call builds one
 * CAudioParamUndoData, routes the writes into it and submits it, so each call is one user action.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamUndo.h"
#include "Core/CStringArray.h"
#include "ParamHistoryTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamUndoTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        InfoSetup chanDesc;
        chanDesc.groups = {{0.0}};
        p = param("p.a", chanDesc);
        q = param("p.b", chanDesc);
    }
    // One user action writing v into group 0 of each given parameter.
    void act(TestUndo* undo, const char* name, std::vector<std::pair<CAudioParam*, double>> writes,
             bool mergeable = false, std::int32_t key = -1) {
        // The data is allocated with new and never deleted by the test after submit, so submit
        // receives it.
        auto* data = new CAudioParamUndoData(CString(name), mergeable, key);
        for (const auto& [parameter, v] : writes) write(parameter, {v}, data);
        undo->submit(data);
    }
    std::vector<std::string> names(TestUndo* undo, std::int32_t* position = nullptr) {
        CStringArray list;
        // Seeded with -7 so a test can tell whether getHistory actually wrote the position.
        std::int32_t pos = -7;
        undo->getHistory(list, &pos);
        if (position) *position = pos;
        std::vector<std::string> out;
        for (const CString* name : list) out.push_back(narrow(*name));
        return out;
    }
    double value(CAudioParam* parameter) {
        std::vector<double> v = values(parameter);
        // Returns group 0's first value, or -1.0 when the group is empty, so an empty group cannot
        // pass for 0.0.
        return v.empty() ? -1.0 : v[0];
    }
    CAudioParam* p = nullptr;
    CAudioParam* q = nullptr;
};

TEST_F(CAudioParamUndoTest, MaximumCountFromAttribute) {
    // A missing attribute, "0" and "3" all give 4, while "5" and "32" are taken as given, so the
    // maximum count never goes below 4.
    const std::pair<const char*, std::int32_t> cases[] = {{nullptr, 4}, {"0", 4}, {"3", 4}, {"5", 5}, {"32", 32}};
    int i = 0;
    for (const auto& [text, expected] : cases) {
        // Each undo object gets its own name, undo0 to undo4.
        const std::string name = "undo" + std::to_string(i++);
        EXPECT_EQ(makeUndo(text, name.c_str())->maxCount, expected) << (text ? text : "missing");
    }
}

TEST_F(CAudioParamUndoTest, EmptyHistoryListsOnlyTheStart) {
    TestUndo* undo = makeUndo("32");
    std::int32_t position = -1;
    // The history list always starts with the "Undo history start" line, and position 0 means the
    // state before any entry.
    EXPECT_EQ(names(undo, &position), std::vector<std::string>{"Undo history start"});
    EXPECT_EQ(position, 0);
}

TEST_F(CAudioParamUndoTest, UndoAndRedoMoveThroughTheEntries) {
    TestUndo* undo = makeUndo("32");
    act(undo, "First", {{p, 1.0}});
    act(undo, "Second", {{p, 2.0}, {q, 7.0}});
    std::int32_t position = -1;
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "First", "Second"}));
    EXPECT_EQ(position, 2);
    // One notification per submitted action. lastPosition 2 shows that the position was already
    // updated when the notification ran.
    EXPECT_EQ(undo->notifications, 2);
    EXPECT_EQ(undo->lastPosition, 2);  // read again inside the notification

    // Position 1 undoes "Second" only: p returns to that entry's before value 1.0 and q to 0.0.
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(value(p), 1.0);
    EXPECT_EQ(value(q), 0.0);
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(value(p), 0.0);
    undo->setHistoryPosition(2, true);  // two redos at once
    EXPECT_EQ(value(p), 2.0);
    EXPECT_EQ(value(q), 7.0);
    // 2 submits plus 3 moves: the two-step redo to position 2 notifies once.
    EXPECT_EQ(undo->notifications, 5);

    // The current position, a negative one and one past the end: nothing.
    for (std::int32_t target : {2, -1, 3}) undo->setHistoryPosition(target, true);
    EXPECT_EQ(undo->notifications, 5);
    EXPECT_EQ(undo->getPosition(), 2);
    // Moving without the notify flag moves silently.
    undo->setHistoryPosition(1, false);
    EXPECT_EQ(undo->notifications, 5);
    EXPECT_EQ(value(p), 1.0);
}

TEST_F(CAudioParamUndoTest, UndoReachesTheAudioCopyThroughOneChangeList) {
    TestUndo* undo = makeUndo("32");
    act(undo, "Both", {{p, 3.0}, {q, 4.0}});
    // The first processChanges brings the audio copy to 3.0. Undo changes only the main values
    // until the next processChanges, which then carries both p's and q's restores together.
    world->collector->processChanges();
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(groupOf(p->audioValues, 0), std::vector<double>{3.0});
    world->collector->processChanges();
    EXPECT_EQ(groupOf(p->audioValues, 0), std::vector<double>{0.0});
    EXPECT_EQ(groupOf(q->audioValues, 0), std::vector<double>{0.0});
}

TEST_F(CAudioParamUndoTest, OldestEntryDropsAtTheMaximum) {
    TestUndo* undo = makeUndo("3");  // 4
    for (int i = 1; i <= 5; ++i) act(undo, ("A" + std::to_string(i)).c_str(), {{p, double(i)}});
    std::int32_t position = -1;
    // A5 is the fifth entry beyond the maximum of 4, so A1 is dropped from the front and the
    // position follows to 4.
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "A2", "A3", "A4", "A5"}));
    EXPECT_EQ(position, 4);
    undo->setHistoryPosition(0, true);
    // Undoing everything now lands on A1's after value 1.0, because A1's entry is gone.
    EXPECT_EQ(value(p), 1.0);  // the state before A2
}

TEST_F(CAudioParamUndoTest, NewActionCutsTheRedoTail) {
    TestUndo* undo = makeUndo("32");
    for (int i = 1; i <= 5; ++i) act(undo, ("A" + std::to_string(i)).c_str(), {{p, double(i)}});
    // Position 3 leaves A4 and A5 as the redo tail; submitting B removes them and appends B at
    // position 4.
    undo->setHistoryPosition(3, true);
    act(undo, "B", {{p, 9.0}});
    std::int32_t position = -1;
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "A1", "A2", "A3", "B"}));
    EXPECT_EQ(position, 4);
}

TEST_F(CAudioParamUndoTest, MergeableActionsWithOneKeyMakeOneEntry) {
    TestUndo* undo = makeUndo("32");
    act(undo, "Drag", {{p, 1.0}}, true, 5);
    act(undo, "Drag more", {{p, 2.0}}, true, 5);
    act(undo, "Drag on", {{p, 3.0}}, true, 5);
    std::int32_t position = -1;
    // The three actions share key 5 and one parameter, so they fold into one entry that keeps the
    // first action's name.
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "Drag"}));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(undo->notifications, 1);  // merging notifies nobody

    undo->setHistoryPosition(0, true);
    // The merged entry undoes to the state before the first drag (0.0) and redoes to the state
    // after the last one (3.0).
    EXPECT_EQ(value(p), 0.0);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(value(p), 3.0);

    // Another key, a non-mergeable action, or one more parameter: new entries.
    act(undo, "Other key", {{p, 4.0}}, true, 6);
    // Key 6 again, but this action also writes q, so it cannot merge into "Other key" and adds a
    // third entry.
    act(undo, "More params", {{p, 5.0}, {q, 1.0}}, true, 6);
    EXPECT_EQ(undo->getEntryCount(), 3);
}

// A mergeable action submitted after an undo must not merge into the entry
// before the redo tail: the tail's entry would then redo onto a state it
// was not recorded from. The tail is cut and the action becomes an entry.
TEST_F(CAudioParamUndoTest, MergeableActionAfterUndoLeavesNoStaleRedo) {
    TestUndo* undo = makeUndo("32");
    act(undo, "Knob p", {{p, 1.0}}, true, 5);
    act(undo, "Knob q", {{q, 8.0}});
    // Back at position 1, "Knob q" is the redo tail when the mergeable action with key 5 arrives.
    undo->setHistoryPosition(1, true);
    act(undo, "Knob p again", {{p, 2.0}}, true, 5);

    std::int32_t position = -1;
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "Knob p", "Knob p again"}));
    EXPECT_EQ(position, 2);
    // Nothing is left to redo; undo and redo walk the real states.
    undo->setHistoryPosition(3, true);
    EXPECT_EQ(value(q), 0.0);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(value(p), 1.0);
    undo->setHistoryPosition(2, true);
    EXPECT_EQ(value(p), 2.0);
    EXPECT_EQ(value(q), 0.0);
}

TEST_F(CAudioParamUndoTest, ActionWithoutRecordsLeavesTheHistoryAlone) {
    TestUndo* undo = makeUndo("32");
    InfoSetup internal;
    internal.storable = false;
    internal.persistent = false;
    // A parameter that is neither storable nor persistent; its write leaves the data without
    // records.
    CAudioParam* meter = param("p.meter", internal);
    act(undo, "Meter only", {{meter, 1.0}});
    // Data with no records at all: like the meter-only action, it adds no entry and sends no
    // notification.
    undo->submit(new CAudioParamUndoData(CString("Nothing"), false, -1));
    EXPECT_EQ(undo->notifications, 0);
    EXPECT_EQ(names(undo), std::vector<std::string>{"Undo history start"});
}

TEST_F(CAudioParamUndoTest, TextValuesComeBackAfterTheirStoreMovedOn) {
    TestUndo* undo = makeUndo("32");
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"alpha"}};
    CAudioParam* label = param("p.label", chanDesc);
    CAudioParamWriteContext context;
    auto* data = new CAudioParamUndoData(CString("Rename"), false, -1);
    context.undo = data;
    label->setString(0, 0, CString("beta"), nullptr, nullptr, context);
    undo->submit(data);
    // Unrecorded writes replace the items the action saw.
    CAudioParamWriteContext plain;
    // This write uses a context without an undo, so nothing records it, yet it replaces the
    // parameter's items, which is why undo and redo must take their items from the record.
    label->setString(0, 0, CString("gamma"), nullptr, nullptr, plain);

    undo->setHistoryPosition(0, true);
    EXPECT_EQ(textsOf(label->values, 0), std::vector<std::string>{"alpha"});
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(textsOf(label->values, 0), std::vector<std::string>{"beta"});
}

TEST_F(CAudioParamUndoTest, UndoingANewGroupLeavesItEmpty) {
    TestUndo* undo = makeUndo("32");
    auto* data = new CAudioParamUndoData(CString("Add group"), false, -1);
    // Writing into group 2 creates the group, so its before state has no elements.
    write(p, {4.0, 5.0}, data, 2);
    undo->submit(data);
    undo->setHistoryPosition(0, true);
    // Undo keeps the group count at 3 and only empties group 2; redo then restores both values.
    EXPECT_EQ(p->values.getGroupCount(), 3);
    EXPECT_EQ(p->values.getElementCount(2), 0);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(values(p, 2), (std::vector<double>{4.0, 5.0}));
}

TEST_F(CAudioParamUndoTest, CopyExchangeAndClear) {
    TestUndo* undo = makeUndo("32");
    act(undo, "One", {{p, 1.0}});
    act(undo, "Two", {{p, 2.0}});
    undo->setHistoryPosition(1, true);

    COwnedPtr<CAudioParamUndoHistory> copy;
    // copyHistory fills the holder with a separate copy: the entry pointers differ from the live
    // ones, and the position is copied along.
    undo->copyHistory(copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->entries.count(), 2);
    EXPECT_EQ(copy->position, 1);
    EXPECT_NE(copy->entries.at(0), undo->history->entries.at(0));  // deep

    const int before = undo->notifications;
    COwnedPtr<CAudioParamUndoHistory> stored;
    // The current history moves into stored, and because nullptr is passed, the undo is left with
    // no entries.
    undo->exchangeHistory(stored, nullptr);  // the program switches to one without history
    EXPECT_EQ(names(undo), std::vector<std::string>{"Undo history start"});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->position, 1);
    // The current, empty, history goes into copy, so copy ends up empty too, and stored's history
    // is installed, emptying stored.
    undo->exchangeHistory(copy, &stored);  // and back
    EXPECT_FALSE(stored);
    EXPECT_FALSE(copy);  // held no history before
    std::int32_t position = -1;
    EXPECT_EQ(names(undo, &position), (std::vector<std::string>{"Undo history start", "One", "Two"}));
    EXPECT_EQ(position, 1);
    undo->setHistoryPosition(2, true);  // the installed history still redoes
    EXPECT_EQ(value(p), 2.0);
    // One holder passed twice swaps with the current history.
    COwnedPtr<CAudioParamUndoHistory> same;
    // Passing one holder as both arguments swaps: the holder takes the current two entries and the
    // undo gets its former empty content; the second call swaps them back.
    undo->exchangeHistory(same, &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(undo->getEntryCount(), 0);
    undo->exchangeHistory(same, &same);
    EXPECT_EQ(undo->getEntryCount(), 2);

    undo->clearHistory();
    EXPECT_EQ(undo->getEntryCount(), 0);
    // Six notifications after before: four exchanges, one setHistoryPosition and the clear.
    EXPECT_EQ(undo->notifications, before + 6);
}

}  // namespace
