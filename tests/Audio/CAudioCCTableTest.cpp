/*
 * Tests how a controller table loads its assignments from the "ccmap" item of a product store. It
 * covers a missing item, zero and negative counts, controller numbers without a slot, truncated
 * data, and the fact that a table reads the item only when it is made. The fixture installs its
 * test store as the product store for the table class and clears it again after teardown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioCCTable.h"
#include "Core/StreamTestSupport.h"
#include "ParamHistoryTestSupport.h"

using namespace prm4;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A "ccmap" item: the count, then (controller, path) pairs.
Bytes ccmap(std::uint32_t count, const std::vector<std::pair<std::uint32_t, std::string>>& assignments) {
    // The count is a little-endian 32-bit word, and each pair is a 32-bit controller, a 32-bit
    // path length and the path bytes with no terminator. The count is written as given, so it may
    // disagree with the number of pairs.
    Bytes out = streamtest::le32(count);
    for (const auto& [controller, path] : assignments) {
        out = streamtest::concat(out, streamtest::le32(controller));
        out = streamtest::concat(out, streamtest::le32(std::uint32_t(path.size())));
        out.insert(out.end(), path.begin(), path.end());
    }
    return out;
}

class CAudioCCTableTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        // The product store belongs to the table class, not to a table, so it must be set before
        // any table is made.
        CAudioCCTable::setProductStore(&store);
        // Drops the lines logged while the fixture built its world, so each test sees only the
        // table's messages.
        log.lines.clear();  // the fixture's own building
    }
    void TearDown() override {
        HistoryFixture::TearDown();
        // Reset after teardown, so that later tests do not reach this fixture's store.
        CAudioCCTable::setProductStore(nullptr);
    }
    void put(const Bytes& bytes) {
        store.write(CString("ccmap"), CByteBuffer(bytes.data(), std::uint32_t(bytes.size())), nullptr,
                    CAudioParamSharedStore::kRawChunkId);
    }
    // The table is made with or without a param-collector link. Distinct names let several tables
    // live in one world.
    CAudioCCTable* table(bool withCollector, const char* name = "cctable") {
        return dynamic_cast<CAudioCCTable*>(
            withCollector ? make("test:prm4-cctable", name, {{"param-collector", "param-collector"}})
                          : make("test:prm4-cctable", name, {}));
    }
    // Slot indices whose entry is non-null, in ascending order.
    std::vector<int> assigned(CAudioCCTable* t) {
        std::vector<int> out;
        for (int c = 0; c < CAudioCCTable::kSlotCount; ++c)
            if (t->entries[c]) out.push_back(c);
        return out;
    }
    prm3::TestStore store;
    prm3::LogLines log;
};

TEST_F(CAudioCCTableTest, NoItemOrNoAssignmentsGiveEmptySlots) {
    EXPECT_TRUE(assigned(table(true, "none")).empty());
    put(ccmap(0, {}));
    EXPECT_TRUE(assigned(table(true, "zero")).empty());
    // Read as a signed count, 0x80000000 is negative, so nothing loads even though a pair follows
    // it.
    put(ccmap(0x80000000u, {{1, "p.a"}}));  // a negative count
    EXPECT_TRUE(assigned(table(true, "negative")).empty());
    CAudioCCTable::setProductStore(nullptr);
    EXPECT_TRUE(assigned(table(true, "nostore")).empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CAudioCCTableTest, LoadsAssignmentsFromTheItem) {
    put(ccmap(4, {{1, "mod.freq"}, {127, "mod.depth"}, {2, "audio-env"}, {1, "mod.delay"}}));
    CAudioCCTable* t = table(true);
    // Controller 1 appears twice, and controller 2's path names an object that is not a parameter.
    // That leaves slots 1 and 127.
    EXPECT_EQ(assigned(t), (std::vector<int>{1, 127}));
    EXPECT_EQ(t->getEntry(1), world->collector->getParam(CString("mod.delay")));  // the later one wins
    EXPECT_EQ(t->getEntry(127), world->collector->getParam(CString("mod.depth")));
    EXPECT_EQ(t->getEntry(2), nullptr);  // an object of the tree is no parameter
    // Numbers outside the slot range, here 128 and -1, return null.
    EXPECT_EQ(t->getEntry(128), nullptr);
    EXPECT_EQ(t->getEntry(-1), nullptr);
    EXPECT_TRUE(log.lines.empty());

    // Without a collector a path names no live parameter.
    EXPECT_TRUE(assigned(table(false, "plain")).empty());
}

// "ccmap" is user data: numbers without a slot are skipped, before any
// lookup, and the assignments after them still load.
TEST_F(CAudioCCTableTest, ControllerNumbersWithoutSlotAreSkipped) {
    // 128, 0xFFFFFFFF and 1000 have no slot. Only controller 0 is kept.
    put(ccmap(4, {{128, "mod.a"}, {0xFFFFFFFFu, "mod.b"}, {1000, "mod.c"}, {0, "mod.d"}}));
    const std::int32_t before = world->collector->getParamCount();
    CAudioCCTable* t = table(true);
    EXPECT_EQ(assigned(t), std::vector<int>{0});
    // The parameter count grows by exactly one, for mod.d alone.
    EXPECT_EQ(world->collector->getParamCount(), before + 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CAudioCCTableTest, TruncatedItemLogsAndKeepsWhatWasRead) {
    // The count says 2 but only one pair follows: the pair that was read stays and a message is
    // logged.
    Bytes bytes = ccmap(2, {{5, "mod.freq"}});
    put(bytes);
    CAudioCCTable* t = table(true, "short");
    EXPECT_EQ(assigned(t), std::vector<int>{5});
    EXPECT_TRUE(log.contains("Premature end of memory resource while reading")) << log.lines.size();

    // A path cut short, too.
    bytes = ccmap(1, {{6, "mod.freq"}});
    // Cutting off two bytes truncates the path. The reload fails, and the slot 5 entry from before
    // is gone too.
    bytes.resize(bytes.size() - 2);
    put(bytes);
    log.lines.clear();
    CError* error = t->load();
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_TRUE(assigned(t).empty());
}

TEST_F(CAudioCCTableTest, LaterChangesOfTheItemAreIgnored) {
    put(ccmap(1, {{7, "mod.freq"}}));
    CAudioCCTable* t = table(true);
    // Replacing the item after the table is made leaves the table unchanged.
    put(ccmap(1, {{9, "mod.depth"}}));
    EXPECT_EQ(assigned(t), std::vector<int>{7});
    CObject::destroy(t);
    put(ccmap(0, {}));  // reaches no destroyed table
}

}  // namespace
