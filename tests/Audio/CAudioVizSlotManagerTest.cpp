/*
 * Tests a process-wide slot table that instances join, claim slots in, name slots in, and use to
 * pass records to readers. The fixture resets the process state and joins the table before each
 * case, so that case's instance number is 1. The cases cover instance numbering, ownership of
 * claims and releases, indices outside the table, which name is displayed and when the version
 * moves, per-reader consumption and expiry of entries, references dropped on release or unload,
 * and how pending listen changes net out. names decodes writeNames into text, and read collects
 * meter levels and hands the records back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "VizTestSupport.h"

using viztest::bytesOf;
using viztest::makeMeter;

namespace {

// A fresh process-wide state for each case.
class CAudioVizSlotManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Releasing before initialising drops any state an earlier case left behind, so every case
        // starts with an empty table.
        CAudioVizSlotManager::releaseProcessState();
        CAudioVizSlotManager::initProcessState();
        table = CAudioVizSlotManager::joinTable(&first);
    }
    void TearDown() override {
        // Reinitialising after the release leaves a ready state for whatever runs next.
        CAudioVizSlotManager::releaseProcessState();
        CAudioVizSlotManager::initProcessState();
    }

    // "slot=name;" per named slot, as writeNames lists them.
    std::string names() {
        CWriteSeqBuffer out;
        // The output is a u32 count, then a u32 slot and a string per entry, read back below with
        // the same calls.
        CError* error = table->writeNames(out);
        EXPECT_EQ(error, nullptr);
        CError::destroy(error);
        const std::vector<std::uint8_t> bytes = bytesOf(out);
        CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
        std::uint32_t count = 0;
        std::string text;
        CError* e = CAudioStreamIO::readU32(reader, &count);
        for (std::uint32_t i = 0; i < count && !e; ++i) {
            std::uint32_t slot = 0;
            CString name;
            e = CAudioStreamIO::readU32(reader, &slot);
            if (!e) e = reader.readString(name);
            text += std::to_string(slot) + "=" + prm3::narrow(name) + ";";
        }
        EXPECT_EQ(e, nullptr);
        CError::destroy(e);
        return text;
    }

    void setNames(std::int32_t instance, std::initializer_list<std::pair<std::int32_t, const char*>> entries) {
        CMap<std::int32_t, CString> map;
        // findOrInsert makes a repeated slot keep its last name.
        for (const auto& [slot, name] : entries) map.findOrInsert(slot)->value = CString(name);
        // Each call stands for the instance's whole set of names; an empty list withdraws all of
        // them, as the version test shows.
        table->setNames(map, instance);
    }

    std::vector<double> read(std::int32_t s, std::uint32_t reader) {
        CArray<CAudioVizData*> records;
        // readSlotData appends this reader's records. releaseReadRecords, called with the same
        // slot, returns them and leaves the array empty.
        table->readSlotData(s, CString("src"), reader, records);
        std::vector<double> levels;
        // Every record these tests submit is a meter made by makeMeter, which the cast relies on.
        for (CAudioVizData* record : records) levels.push_back(static_cast<CAudioVizDataMeter*>(record)->level);
        table->releaseReadRecords(s, records);
        EXPECT_EQ(records.count(), 0);
        return levels;
    }

    CAudioVizSlotManager* table = nullptr;
    std::uint32_t first = 0;
};

}  // namespace

TEST_F(CAudioVizSlotManagerTest, InstanceNumbersCountUpWithOneTable) {
    // Joins count up from 1 and all return the same table, with the counter at the last number
    // handed out.
    EXPECT_EQ(first, 1u);
    std::uint32_t second = 0;
    EXPECT_EQ(CAudioVizSlotManager::joinTable(&second), table);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(CAudioVizSlotManager::getTable(), table);
    EXPECT_EQ(table->getInstanceCounter(), 2u);
}

TEST_F(CAudioVizSlotManagerTest, OnlyAFreeSlotCanBeClaimedAndOnlyTheOwnerReleases) {
    CAudioVizSlot* slot = table->claimSlot(5, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(table->claimSlot(5, 2), nullptr);
    // A claimed slot refuses every further claim until it is released.
    EXPECT_EQ(table->claimSlot(5, 1), nullptr);  // not even the owner twice
    setNames(2, {{5, "two"}});
    const std::uint32_t version = table->getVersion();
    // A release by a non-owner changes neither the owner, nor the names another instance set, nor
    // the version.
    table->releaseSlot(5, 2);  // not the owner: nothing at all
    EXPECT_EQ(table->getOwner(5), 1);
    EXPECT_EQ(names(), "5=two;");
    EXPECT_EQ(table->getVersion(), version);
    table->releaseSlot(5, 1);
    EXPECT_EQ(table->getOwner(5), -1);
    EXPECT_NE(table->claimSlot(5, 2), nullptr);
}

TEST_F(CAudioVizSlotManagerTest, IndicesOutsideTheTableAreNoSlot) {
    CAudioVizData* record = makeMeter(0.5);
    record->addRef();
    // -1, 48, 1000 and INT32_MIN each behave as no slot for every call.
    for (std::int32_t s : {-1, 48, 1000, INT32_MIN}) {
        EXPECT_EQ(table->claimSlot(s, 1), nullptr);
        EXPECT_EQ(table->getOwner(s), -1);
        EXPECT_EQ(table->getListenedNames(s), nullptr);
        table->releaseSlot(s, 1);
        table->listenSlotName(s, CString("src"));
        EXPECT_EQ(table->takePendingChanges(s), nullptr);
        // The submission takes over one reference and, when refused, releases it. The addRef at
        // the end of the loop restores it, so the count ends at 2: one from makeMeter and one from
        // the addRef before the loop.
        table->submitSlotData(s, CString("src"), record, 1, 0.0);
        table->expireSlotData(s, 10.0);
        table->clearSlotData(s);
        table->removeSourceData(s, CString("src"));
        EXPECT_TRUE(read(s, 1).empty());
        record->addRef();
    }
    EXPECT_EQ(record->refCount, 2);  // each refused submission released its reference
    record->release();
    record->release();
    setNames(1, {{48, "x"}, {-1, "y"}});
    EXPECT_EQ(names(), "");
}

TEST_F(CAudioVizSlotManagerTest, DisplayedNameIsTheFirstAndVersionFollowsIt) {
    EXPECT_EQ(names(), "");
    CWriteSeqBuffer empty;
    EXPECT_EQ(table->writeNames(empty), nullptr);
    // With no names, writeNames writes only the count word, 4 bytes.
    EXPECT_EQ(empty.getSize(), 4u);

    std::uint32_t v = table->getVersion();
    setNames(1, {{3, "one"}});
    EXPECT_EQ(table->getVersion(), ++v);
    // Slot 3 still shows instance 1's name, so only slot 0 changes, and the version moves by one
    // for the whole call.
    setNames(2, {{3, "two"}, {0, "zero"}});
    EXPECT_EQ(table->getVersion(), ++v);  // slot 0 got its first name
    EXPECT_EQ(names(), "0=zero;3=one;");
    setNames(2, {{3, "two!"}, {0, "zero"}});  // not displayed: no change
    EXPECT_EQ(table->getVersion(), v);
    // Once instance 1 withdraws, slot 3 shows instance 2's "two!", and the version moves.
    setNames(1, {});  // the displayed name withdraws
    EXPECT_EQ(table->getVersion(), ++v);
    EXPECT_EQ(names(), "0=zero;3=two!;");
    setNames(2, {{3, "two!"}, {0, "zero"}});  // equal names change nothing
    EXPECT_EQ(table->getVersion(), v);
}

TEST_F(CAudioVizSlotManagerTest, EntriesGoOnceEveryReaderHasThemOrOnExpiry) {
    ASSERT_NE(table->claimSlot(2, 1), nullptr);
    CAudioVizDataMeter* older = makeMeter(1.0);
    // The extra reference lets the test watch the count: 2 while the table holds the entry, 1
    // after the second reader takes it out.
    older->addRef();
    // With 2 here, entries leave once readers 7 and 8 have each read them. With 5 below, an entry
    // stays after two readers.
    table->submitSlotData(2, CString("src"), older, 2, 10.0);
    table->submitSlotData(2, CString("src"), makeMeter(2.0), 2, 10.1);
    EXPECT_EQ(read(2, 7), (std::vector<double>{2.0, 1.0}));  // newest first
    EXPECT_EQ(read(2, 7), std::vector<double>{});             // read already
    EXPECT_EQ(older->refCount, 2);
    EXPECT_EQ(read(2, 8), (std::vector<double>{2.0, 1.0}));  // the second reader takes them out
    EXPECT_EQ(older->refCount, 1);
    EXPECT_EQ(read(2, 9), std::vector<double>{});

    // Expiry: entries below time - 0.75 go, from the oldest on.
    table->submitSlotData(2, CString("src"), makeMeter(3.0), 5, 20.0);
    table->submitSlotData(2, CString("src"), makeMeter(4.0), 5, 20.5);
    // The cutoff is 20.75 - 0.75 = 20.0, and the entry at 20.0 is not below it, so both stay. At
    // 20.76 the cutoff is 20.01, and the 20.0 entry goes.
    table->expireSlotData(2, 20.75);
    EXPECT_EQ(read(2, 7), (std::vector<double>{4.0, 3.0}));
    table->expireSlotData(2, 20.76);
    EXPECT_EQ(read(2, 8), (std::vector<double>{4.0}));
    // removeSourceData drops the source's entries even though readers have not consumed them all.
    table->removeSourceData(2, CString("src"));
    EXPECT_EQ(read(2, 9), std::vector<double>{});
    older->release();
}

TEST_F(CAudioVizSlotManagerTest, ReleasingOrDestroyingDropsTheSlotsReferences) {
    CAudioVizDataMeter* record = makeMeter(1.0);
    record->addRef();
    ASSERT_NE(table->claimSlot(1, 1), nullptr);
    table->submitSlotData(1, CString("src"), record, 1, 0.0);
    // Releasing the slot drops the reference its entry held, so only the test's own reference is
    // left.
    table->releaseSlot(1, 1);
    EXPECT_EQ(record->refCount, 1);

    record->addRef();
    ASSERT_NE(table->claimSlot(1, 1), nullptr);
    table->submitSlotData(1, CString("src"), record, 1, 0.0);
    table->listenSlotName(1, CString("src"));
    table->addListenedCount(1, CString("src"), 1);
    setNames(1, {{1, "n"}});
    // Unloading drops the table and the record references its slots hold, even with listened names
    // and slot names still set.
    CAudioVizSlotManager::releaseProcessState();  // unload
    EXPECT_EQ(CAudioVizSlotManager::getTable(), nullptr);
    EXPECT_EQ(record->refCount, 1);
    record->release();
}

TEST_F(CAudioVizSlotManagerTest, PendingListenChangesNetOut) {
    // Changes net per name: "a" +2, "b" -1, "c" +1 - 1 = 0 and gone, which leaves two entries.
    table->listenSlotName(3, CString("a"));
    table->listenSlotName(3, CString("a"));
    table->unlistenSlotName(3, CString("b"));
    table->listenSlotName(3, CString("c"));
    table->unlistenSlotName(3, CString("c"));
    CAudioVizNameCounts* taken = table->takePendingChanges(3);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->count(), 2);
    EXPECT_EQ(*taken->findValue(CString("a")), 2);
    EXPECT_EQ(*taken->findValue(CString("b")), -1);
    // freeNameCounts frees the taken map and sets the pointer to null; nothing stays pending
    // afterwards.
    CAudioVizSlotManager::freeNameCounts(taken);
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(table->takePendingChanges(3), nullptr);

    table->addListenedCount(3, CString("a"), 2);
    // A listened count that returns to zero removes the name.
    table->addListenedCount(3, CString("a"), -2);
    EXPECT_EQ(table->getListenedNames(3)->count(), 0);
}
