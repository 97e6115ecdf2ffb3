#include "Core/CResourceTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/CResourceMap.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "DataSetTestSupport.h"

namespace {

alignas(4) const std::uint8_t kBlockA[] = {3, 0, 0, 0, 'a', 'b', 'c'};
alignas(4) const std::uint8_t kBlockEmpty[] = {0, 0, 0, 0};
alignas(4) const std::uint8_t kBlockB[] = {2, 0, 0, 0, 'x', 'y'};
alignas(4) const std::uint8_t kBlockNotListed[] = {1, 0, 0, 0, 'z'};

const CResourceTableEntry kTable[] = {
    {kBlockA, "test/ResourceTable_a.bin"},
    {kBlockEmpty, "../../../Gfx/ResourceTable_empty"},
    {kBlockB, "test/ResourceTable_a.bin"},  // a later entry of an equal name replaces the earlier
    {nullptr, "test/ResourceTable_after_end"},
    {kBlockNotListed, "test/ResourceTable_not_listed"},
};

TEST(CResourceTable, RegistersTheBlocksInPlaceUntilTheEnd) {
    const int before = CResourceMap::getCount();
    EXPECT_EQ(CResourceTable::count(kTable), 3);
    CResourceTable::registerAll(kTable);
    EXPECT_EQ(CResourceMap::getCount(), before + 2);

    const CResourceEntry* a = CResourceMap::find(CString("test/ResourceTable_a.bin"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, kBlockB + 4);  // no copy: the bytes after the size field
    EXPECT_EQ(a->size, 2u);
    const CResourceEntry* empty = CResourceMap::find(CString("../../../Gfx/ResourceTable_empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(CResourceMap::find(CString("test/ResourceTable_not_listed")), nullptr);

    // The reader serves a registered name from memory, in place.
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("test/ResourceTable_a.bin")), nullptr);
    EXPECT_EQ(reader.getMemoryPtr(), kBlockB + 4);

    CResourceTable::unregisterAll(kTable);
    EXPECT_EQ(CResourceMap::getCount(), before);
    EXPECT_EQ(CResourceTable::count(nullptr), 0);
}

// The table generated at build time from the test data sets.
TEST(CResourceTable, GeneratedTableHoldsTheCompiledDataSets) {
    ASSERT_EQ(CResourceTable::count(gTestResources), 4);
    EXPECT_STREQ(gTestResources[0].name, "WorkedExample.xml");
    EXPECT_STREQ(gTestResources[1].name, "TestDataSet.xml");
    for (const CResourceTableEntry* entry = gTestResources; entry->block; ++entry)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry->block) % 4, 0u) << entry->name;
    datasettest::registerTestResources();
    const CResourceEntry* entry = CResourceMap::find(CString("WorkedExample.xml"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, gTestResources[0].block + 4);
    // The compiled form, not the XML source: it starts with the string count.
    EXPECT_EQ(entry->data[0], 9);
}

}  // namespace
