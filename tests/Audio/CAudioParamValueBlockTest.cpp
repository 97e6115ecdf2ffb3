/*
 * Pins down the wire record of CAudioParamValueBlock: golden bytes for float, text and raw blocks,
 * loading and saving again byte for byte, how ids are rounded, and which headers load rejects.
 * Each record starts with eight 32-bit words: group, first, count, resize, element size, data type
 * and the single-group and single-element flags. Float values follow as doubles. Text and raw
 * blocks follow with renumbered ids and a store holding one item per element. Loading fills a
 * CAudioParamValueBuffer that owns the values and items the loaded block then points into.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamValueBuffer.h"
#include "AudioParamTestSupport.h"

using namespace paramtest;

namespace {

// Builds a block with the given group, range, values and element size; the data type, flags and
// item store keep their defaults.
CAudioParamValueBlock floatBlock(std::int32_t group, std::int32_t first, std::int32_t count, const double* values,
                                 std::int32_t esize = 1) {
    CAudioParamValueBlock b;
    b.group = group;
    b.first = first;
    b.count = count;
    b.format.elementSize = esize;
    b.values = values;
    return b;
}

Bytes saveBlock(const CAudioParamValueBlock& block) {
    return capture([&](COutputStream& o) { return block.save(o); });
}

}  // namespace

TEST(CAudioParamValueBlock, FloatRecordsAreGolden) {
    const double one = 1.0;
    CAudioParamValueBlock single = floatBlock(3, 0, 1, &one);
    // Eight header words of 4 bytes plus one 8-byte double give the 40 bytes checked below.
    const Bytes singleBytes = cat({u32s({3, 0, 1, 0, 1, 0, 0, 0}), f64(1.0)});
    EXPECT_EQ(saveBlock(single), singleBytes);
    EXPECT_EQ(singleBytes.size(), 40u);

    CAudioParamValueBlock empty = floatBlock(0, 2, 0, nullptr);
    empty.resize = true;
    empty.format.isSingleElement = true;
    EXPECT_EQ(saveBlock(empty), u32s({0, 2, 0, 1, 1, 0, 0, 1}));

    // Read back and written again: the same bytes; an empty block has no values.
    for (const Bytes& bytes : {singleBytes, u32s({0, 2, 0, 1, 1, 0, 0, 1})}) {
        Reader reader(bytes);
        CAudioParamValueBuffer buffer;
        CAudioParamValueBlock loaded;
        int sourceTag = 0;
        // The third load argument comes back as the block's source, so a caller can tell where a
        // loaded block came from.
        ASSERT_EQ(takeMessage(loaded.load(reader, buffer, &sourceTag)), "<no error>");
        EXPECT_EQ(loaded.source, &sourceTag);
        // values is null exactly when count is 0, so the empty block allocates no value array.
        EXPECT_EQ(loaded.values == nullptr, loaded.count == 0);
        EXPECT_EQ(saveBlock(loaded), bytes);
    }
}

TEST(CAudioParamValueBlock, StringRecordsAreGolden) {
    CAudioParamData items;
    CAudioParamValueBlock b = floatBlock(0, 0, 0, nullptr);
    b.format.dataType = CAudioParamFormat::kTypeString;
    b.data = &items;
    // With no elements, the item store is written as a single count word of 0.
    EXPECT_EQ(saveBlock(b), u32s({0, 0, 0, 0, 1, 1, 0, 0, 0}));  // 36 bytes: header and an empty store

    for (int i = 0; i < 4; ++i) items.addString("x");
    const double id = items.addString("Default");  // id 5, written as 1
    b.count = 1;
    b.values = &id;
    // After the header, the one element's renumbered id 1 follows, then the item count 1 and the
    // item itself with id 1 and its text.
    EXPECT_EQ(saveBlock(b), cat({u32s({0, 0, 1, 0, 1, 1, 0, 0}), u32s({1}), u32s({1, 1, 1}), str("Default")}));
}

TEST(CAudioParamValueBlock, ItemsAreWrittenAsFreshClonesPerElement) {
    CAudioParamData items;
    // Six raw items first, so "seven" gets an id far from 1 and the renumbering on save shows.
    for (int i = 0; i < 6; ++i) items.addRaw();
    const double seven = items.addString("seven");
    const double values[2] = {seven, seven};
    CAudioParamValueBlock b = floatBlock(1, 4, 2, values);
    b.format.dataType = CAudioParamFormat::kTypeString;
    b.data = &items;
    const Bytes bytes = saveBlock(b);
    // Both elements name the same item, yet each gets its own id, 1 and 2, and its own copy of
    // "seven".
    EXPECT_EQ(bytes, cat({u32s({1, 4, 2, 0, 1, 1, 0, 0, 1, 2, 2}), u32s({1, 1}), str("seven"), u32s({2, 1}),
                          str("seven")}));

    Reader reader(bytes);
    CAudioParamValueBuffer buffer;
    CAudioParamValueBlock loaded;
    ASSERT_EQ(takeMessage(loaded.load(reader, buffer, nullptr)), "<no error>");
    EXPECT_EQ(loaded.values[0], 1.0);
    EXPECT_EQ(loaded.values[1], 2.0);
    // The loaded items live in the buffer's store, and the ids loaded are the renumbered ones.
    EXPECT_EQ(loaded.data, &buffer.data);
    EXPECT_EQ(text(buffer.data.getString(2)), "seven");
    EXPECT_EQ(saveBlock(loaded), bytes);
}

TEST(CAudioParamValueBlock, FlagWordsReadAsSetAndWriteBackAsOne) {
    // Group 9999 and nonzero flag words other than 1 (2, 7 and the top bit): any nonzero flag word
    // is read as set.
    const Bytes bytes = cat({u32s({9999, 0, 1, 2, 1, 0, 7, 0x80000000u}), f64(-2.5)});
    Reader reader(bytes);
    CAudioParamValueBuffer buffer;
    CAudioParamValueBlock loaded;
    ASSERT_EQ(takeMessage(loaded.load(reader, buffer, nullptr)), "<no error>");
    EXPECT_EQ(loaded.group, CAudioParamValueBlock::kWholeStorage);
    EXPECT_TRUE(loaded.resize);
    EXPECT_TRUE(loaded.format.isSingleGroup);
    EXPECT_TRUE(loaded.format.isSingleElement);
    // Every set flag is written back as 1, and the group is written as 9999 again.
    EXPECT_EQ(saveBlock(loaded), cat({u32s({9999, 0, 1, 1, 1, 0, 1, 1}), f64(-2.5)}));
}

TEST(CAudioParamValueBlock, IdsRoundHalfAwayFromZeroAndTruncate) {
    struct Case {
        double value;
        std::int32_t id;
    } cases[] = {{0.0, 0},     {0.49, 0},   {0.5, 1},        {1.5, 2},      {2.4999, 2},
                 {-0.5, -1},   {-1.5, -2},  {-2.49, -2},     {4294967297.0, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, 0}, {-1e300, 0}};
    for (const Case& c : cases) EXPECT_EQ(CAudioParamValueBlock::idOf(c.value), c.id) << c.value;
}

TEST(CAudioParamValueBlock, UnsoundHeadersAreRejectedBeforeAnythingIsAllocated) {
    struct Case {
        std::uint32_t group, first, count, esize, dtype;
        const char* message;
    } cases[] = {
        {0, 0, 1, 0, 0, "Invalid value block (group 0, first 0, count 1, esize 0, dtype 0)."},
        {0, 0, 1, 1, 3, "Invalid value block (group 0, first 0, count 1, esize 1, dtype 3)."},
        {0, 0, 1, 1, 0xFFFFFFFFu, "Invalid value block (group 0, first 0, count 1, esize 1, dtype -1)."},
        {0, 0, 1, 2, 1, "Invalid value block (group 0, first 0, count 1, esize 2, dtype 1)."},
        {0, 0, 0xFFFFFFFFu, 1, 0, "Invalid value block (group 0, first 0, count -1, esize 1, dtype 0)."},
        {0, 0x80000000u, 1, 1, 0, "Invalid value block (group 0, first -2147483648, count 1, esize 1, dtype 0)."},
        {10000, 0, 1, 1, 0, "Invalid value block (group 10000, first 0, count 1, esize 1, dtype 0)."},
        {0xFFFFFFFFu, 0, 1, 1, 0, "Invalid value block (group -1, first 0, count 1, esize 1, dtype 0)."},
        {0, 0x7FFFFFFFu, 1, 1, 0, "Invalid value block (group 0, first 2147483647, count 1, esize 1, dtype 0)."},
        {0, 0, 0x10000, 0x10000, 0, "Invalid value block (group 0, first 0, count 65536, esize 65536, dtype 0)."},
        {0, 0, 1000, 1, 0, "Value block of 1000 elements exceeds the data."},
        {0, 0, 3, 1, 2, "Value block of 3 elements exceeds the data."},
    };
    // Every case carries one double after the header, so the last two cases fail on the data size
    // and not on the header fields.
    for (const Case& c : cases) {
        Reader reader(cat({u32s({c.group, c.first, c.count, 0, c.esize, c.dtype, 0, 0}), f64(1.0)}));
        CAudioParamValueBuffer buffer;
        CAudioParamValueBlock loaded;
        EXPECT_EQ(takeMessage(loaded.load(reader, buffer, nullptr)), c.message);
        // A null values array after each failure shows that load rejected the header before
        // allocating anything for the count it read.
        EXPECT_TRUE(buffer.values.isNull());
    }
}

TEST(CAudioParamValueBlock, IdsMustNameItemsOfTheStoreReadWithThem) {
    // The ids 1 and 5 are followed by a store holding only item 1, two bytes long, so id 5 has no
    // item to name.
    const Bytes bytes = cat({u32s({0, 0, 2, 0, 1, 2, 0, 0, 1, 5}), u32s({1, 1, 2, 2}), Bytes{9, 9}});
    Reader reader(bytes);
    CAudioParamValueBuffer buffer;
    CAudioParamValueBlock loaded;
    EXPECT_EQ(takeMessage(loaded.load(reader, buffer, nullptr)), "Item id 5 not found in the block's items.");
}

TEST(CAudioParamValueBlock, CutRecordsAndFailingWritesPassTheStreamError) {
    const double v[2] = {1, 2};
    const Bytes bytes = saveBlock(floatBlock(0, 0, 2, v));
    // PlainSource cannot report its size, so the missing last byte shows up only as a failed read.
    streamtest::PlainSource cut(Bytes(bytes.begin(), bytes.end() - 1));  // knows no size
    CAudioParamValueBuffer buffer;
    CAudioParamValueBlock loaded;
    std::vector<std::string> lines = streamtest::takeLines(loaded.load(cut, buffer, nullptr));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Source ended.");
    // The error holds more than one line: the source's message first, then a line naming the
    // block's source file.
    EXPECT_NE(lines.back().find("Audio/CAudioParamValueBlock.cpp"), std::string::npos);

    // For each failure point, save returns the sink's error and makes no write after the one that
    // failed.
    for (int failAt : {0, 7, 8}) {
        streamtest::RecordingSink sink;
        sink.failAt = failAt;
        EXPECT_EQ(takeMessage(floatBlock(0, 0, 2, v).save(sink)), "Sink failed.");
        EXPECT_EQ(sink.writes.size(), std::size_t(failAt + 1));
    }
}

TEST(CAudioParamValueBlock, ElementsWithoutItemAreWrittenAsEmptyItems) {
    CAudioParamData items;
    // Id 42 names no item in the store.
    const double ids[2] = {double(items.addRaw(CByteBuffer("q", 1))), 42};
    CAudioParamValueBlock b = floatBlock(0, 0, 2, ids);
    b.format.dataType = CAudioParamFormat::kTypeRaw;
    b.data = &items;
    // The element without an item is still written as an item of its own, with id 2 and a length
    // of 0.
    EXPECT_EQ(saveBlock(b), cat({u32s({0, 0, 2, 0, 1, 2, 0, 0, 1, 2}), u32s({2, 1, 2, 1}), Bytes{'q'}, u32s({2, 2, 0})}));
}
