/*
 * Checks how CAudioParamUndoData gathers per-group records while the fixture's write helper routes
 * parameter writes into it, and how one such data merges another. The tests read the result back
 * through entries, which are looked up by the parameter's full name and each hold their records in
 * order. A record keeps the group's values from before the first recorded write and after the
 * latest one. Text records also carry their own copies of the items their ids name. collectEntries
 * hands out pointers to each entry's editMarks map.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamUndoData.h"
#include "ParamHistoryTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamUndoDataTest : public HistoryFixture {
protected:
    // Looks the entry up by parameter name and returns its index-th record, or nullptr when there
    // is no entry or too few records. The index counts records in order; it is not a group number,
    // so the record for group 2 below is index 1.
    const CAudioParamUndoRecord* record(const CAudioParamUndoData& data, const char* name, int index = 0) {
        const CAudioParamUndoEntry* entry = data.entries.findValue(CString(name));
        return entry && index < entry->records.count() ? entry->records.at(index) : nullptr;
    }
    // Copies the values into a std::vector so that EXPECT_EQ can compare them with a literal and
    // print both sides when they differ.
    static std::vector<double> list(const CArray<double>& values) { return {values.begin(), values.end()}; }
};

TEST_F(CAudioParamUndoDataTest, RecordKeepsStateBeforeFirstWriteAndAfterLatestWrite) {
    InfoSetup chanDesc;
    chanDesc.groups = {{5.0}};
    CAudioParam* p = param("p.a", chanDesc);
    // The arguments are the action name, the mergeable flag and the merge key, matching the way
    // the history tests build their data.
    CAudioParamUndoData undo(CString("drag"), true, 3);
    write(p, {1.0}, &undo);
    write(p, {2.0, 4.0}, &undo);
    // Three recorded writes but only two records: the second write to group 0 updates the existing
    // record's after values, and group 2 gets a record of its own.
    write(p, {3.0}, &undo, 2);  // a group that did not exist

    const CAudioParamUndoRecord* g0 = record(undo, "p.a", 0);
    const CAudioParamUndoRecord* g2 = record(undo, "p.a", 1);
    ASSERT_TRUE(g0 && g2);
    EXPECT_EQ(g0->group, 0u);
    // beforeCount 1 with 5.0 is the group's content from the setup, so the first write (1.0) left
    // no trace in before and the second (2.0, 4.0) replaced it in after.
    EXPECT_EQ(g0->beforeCount, 1);
    EXPECT_EQ(list(g0->before), std::vector<double>{5.0});
    EXPECT_EQ(g0->afterCount, 2);
    EXPECT_EQ(list(g0->after), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(g2->group, 2u);
    EXPECT_EQ(g2->beforeCount, 0);
    EXPECT_EQ(list(g2->after), std::vector<double>{3.0});
    EXPECT_EQ(undo.getRecordCount(), 2);
}

TEST_F(CAudioParamUndoDataTest, RecordSkipsWholeStorageGroupAndFormatChanges) {
    InfoSetup chanDesc;
    CAudioParam* p = param("p.a", chanDesc);
    CAudioParamUndoData undo;
    // Neither the kWholeStorage marker nor a negative group produces an entry, so the count stays
    // 0 after both calls.
    undo.recordBefore(p->getFullName(), CAudioParamValueBlock::kWholeStorage, p->values, false);
    undo.recordBefore(p->getFullName(), -1, p->values, false);
    EXPECT_EQ(undo.entries.count(), 0);

    // A record made under another format takes no after values.
    undo.recordBefore(p->getFullName(), 0, p->values, false);
    // A separate storage set to floatFormat(2) stands in as the after state of the record made
    // from p's own values.
    CAudioParamStorage wider;
    wider.setFormat(prm3::floatFormat(2));
    const double two[2] = {7.0, 8.0};
    wider.applyValues(prm3::makeBlock(0, 0, 1, true, prm3::floatFormat(2), two));
    undo.recordAfter(p->getFullName(), 0, wider, false);
    // The record was still made by the recordBefore above, but its after side stays empty because
    // the format does not match.
    EXPECT_EQ(record(undo, "p.a")->afterCount, 0);
}

TEST_F(CAudioParamUndoDataTest, TextRecordsKeepCopiesOfTheirItems) {
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"alpha"}};
    CAudioParam* p = param("p.name", chanDesc);
    CAudioParamUndoData undo;
    CAudioParamWriteContext context;
    context.undo = &undo;
    // Both writes go through a context whose undo field points at the data, which is how setString
    // records. The first write sees "alpha" as before; the second write replaces the after item.
    p->setString(0, 0, CString("beta"), nullptr, nullptr, context);
    p->setString(0, 0, CString("gamma"), nullptr, nullptr, context);

    const CAudioParamUndoRecord* r = record(undo, "p.name");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->beforeCount, 1);
    ASSERT_EQ(r->afterCount, 1);
    // idOf turns a stored double back into an item id, which then indexes the record's own items
    // store.
    EXPECT_EQ(narrow(r->items.getString(CAudioParamValueBlock::idOf(r->before[0]))), "alpha");
    EXPECT_EQ(narrow(r->items.getString(CAudioParamValueBlock::idOf(r->after[0]))), "gamma");
    // The replaced after item ("beta") was removed: before and after only.
    EXPECT_EQ(r->items.getCount(), 2);
}

// Merge succeeds only for the same parameters, groups, formats and after
// counts; a failed merge changes nothing.
TEST_F(CAudioParamUndoDataTest, MergeRules) {
    InfoSetup chanDesc;
    CAudioParam* a = param("p.a", chanDesc);
    CAudioParam* b = param("p.b", chanDesc);
    struct Case {
        const char* what;
        std::vector<double> newerA;  // empty: newer does not write a
        bool newerB;
        std::int32_t newerGroup;
        bool merges;
    } cases[] = {
        {"same parameter and group", {9.0}, false, 0, true},
        {"one more parameter", {9.0}, true, 0, false},
        {"other parameter only", {}, true, 0, false},
        {"other after count", {9.0, 9.5}, false, 0, false},
        {"other group", {9.0}, false, 1, false},
    };
    // Each case first resets a and b to 0.0 without an undo data, so older always records a going
    // from 0.0 to 1.0 in group 0.
    for (const Case& c : cases) {
        write(a, {0.0});
        write(b, {0.0});
        CAudioParamUndoData older(CString("older"), true, 1);
        write(a, {1.0}, &older);
        CAudioParamUndoData newer(CString("newer"), true, 1);
        // An empty newerA means newer holds no record for a, which covers the case where it only
        // touches b.
        if (!c.newerA.empty()) write(a, c.newerA, &newer, c.newerGroup);
        if (c.newerB) write(b, {2.0}, &newer);

        // After either result, older must still hold exactly one entry with before 0.0. A failed
        // merge keeps after at 1.0 and the name "older", and adds no entry for b.
        EXPECT_EQ(older.merge(newer), c.merges) << c.what;
        const CAudioParamUndoRecord* r = record(older, "p.a");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(list(r->before), std::vector<double>{0.0}) << c.what;
        EXPECT_EQ(list(r->after), c.merges ? std::vector<double>{9.0} : std::vector<double>{1.0}) << c.what;
        EXPECT_EQ(narrow(older.name), "older");
        EXPECT_EQ(older.entries.count(), 1) << c.what;
    }
}

TEST_F(CAudioParamUndoDataTest, MergeOfTextRecordsCopiesTheNewerItems) {
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"one"}};
    CAudioParam* p = param("p.name", chanDesc);
    CAudioParamWriteContext context;
    CAudioParamUndoData older(CString("older"), true, 1);
    context.undo = &older;
    p->setString(0, 0, CString("two"), nullptr, nullptr, context);
    {
        CAudioParamUndoData newer(CString("newer"), true, 1);
        context.undo = &newer;
        p->setString(0, 0, CString("three"), nullptr, nullptr, context);
        ASSERT_TRUE(older.merge(newer));
    }  // the newer data and its items are gone
    const CAudioParamUndoRecord* r = record(older, "p.name");
    EXPECT_EQ(narrow(r->items.getString(CAudioParamValueBlock::idOf(r->after[0]))), "three");
    EXPECT_EQ(narrow(r->items.getString(CAudioParamValueBlock::idOf(r->before[0]))), "one");
    // Two items, the kept before item "one" and the copied after item "three"; the replaced "two"
    // item is not kept.
    EXPECT_EQ(r->items.getCount(), 2);
}

TEST_F(CAudioParamUndoDataTest, CollectEntriesPointsAtEachEntrysEditMarks) {
    InfoSetup chanDesc;
    CAudioParam* a = param("p.a", chanDesc);
    CAudioParam* b = param("p.b", chanDesc);
    CAudioParamUndoData undo;
    // b is written first, yet collectEntries lists "p.a" first, so the order follows the names and
    // not the writes.
    write(b, {1.0}, &undo);
    write(a, {1.0}, &undo);
    // editKey packs its two arguments into one 64-bit key, and the mark is placed only in p.b's
    // map, so p.a's map stays empty.
    const std::int64_t key = CAudioParamUndoEntry::editKey(0, 3);
    undo.entries.findValue(CString("p.b"))->editMarks[key] = b;
    CArray<CMap<std::int64_t, CAudioParam*>*> marks;
    undo.collectEntries(marks);
    ASSERT_EQ(marks.count(), 2);
    EXPECT_EQ(marks[0]->count(), 0);  // "p.a" first, in name order
    ASSERT_NE(marks[1]->findValue(key), nullptr);
    EXPECT_EQ(*marks[1]->findValue(key), b);
}

}  // namespace
