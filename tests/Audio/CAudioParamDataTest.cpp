/*
 * Checks how CAudioParamData hands out ids, returns values by id and kind, and copies items. It
 * also checks the little-endian record that save writes and load reads back. Each record is a
 * count followed, per item, by id, kind (1 for text, 2 for raw), a byte length and the bytes. The
 * tests also cover how load treats leftover items, bad kinds, negative counts and counts that
 * overrun the data. Records are captured and replayed through the paramtest helpers capture,
 * Reader and takeMessage.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "AudioParamTestSupport.h"

using namespace paramtest;

namespace {

// Forwards to save so that capture's lambdas can pass the stream they are given.
CError* saveStore(const CAudioParamData& store, COutputStream& out) { return store.save(out); }

}  // namespace

TEST(CAudioParamData, IdsStartAtOneAndAreNeverReused) {
    CAudioParamData store;
    EXPECT_EQ(store.addString("a"), 1u);
    EXPECT_EQ(store.addRaw(), 2u);
    EXPECT_EQ(store.addString("c"), 3u);
    // Removing the highest id must not let the next add reuse it, and an unknown id is ignored
    // without error.
    store.removeItem(3);
    store.removeItem(42);  // missing: nothing
    EXPECT_EQ(store.addString("d"), 4u);
    EXPECT_EQ(store.getCount(), 3);
    EXPECT_FALSE(store.hasItem(3));
}

TEST(CAudioParamData, OneTextItemIsTheSeventeenByteRecord) {
    CAudioParamData store;
    store.addString("L");
    Bytes bytes = capture([&](COutputStream& o) { return saveStore(store, o); });
    // Reading the record as 32-bit words: count 1, id 1, kind 1 (text), length 1, then the single
    // byte of "L", 17 bytes in all.
    EXPECT_EQ(bytes, (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x4C}));

    CAudioParamData loaded;
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(text(loaded.getString(1)), "L");
    EXPECT_EQ(loaded.getLastId(), 1u);
}

TEST(CAudioParamData, RecordKeepsIdsAndSetsLastIdToTheLargest) {
    CAudioParamData store;
    // Ids 1 to 12 are handed out here, so the raw item added after every text but id 3 is removed
    // gets id 13.
    for (int i = 1; i <= 12; ++i) store.addString(CString::fromInt(i));
    for (int i = 1; i <= 12; ++i)
        if (i != 3 && i != 9) store.removeItem(i);
    CByteBuffer raw("\x01\x02", 2);
    store.removeItem(9);
    store.addRaw(raw);  // id 13, raw
    Bytes bytes = capture([&](COutputStream& o) { return saveStore(store, o); });
    // Only ids 3 and 13 remain, so the count is 2; text and raw items share the same
    // id/kind/length layout.
    EXPECT_EQ(bytes, cat({u32s({2, 3, 1}), str("3"), u32s({13, 2, 2}), Bytes{1, 2}}));

    CAudioParamData loaded;
    // These two items must vanish: load replaces the store's contents instead of merging, which
    // the count of 2 and the missing id 1 confirm.
    loaded.addString("gone");
    loaded.addString("gone");
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(loaded.getCount(), 2);
    EXPECT_FALSE(loaded.hasItem(1));
    EXPECT_EQ(text(loaded.getString(3)), "3");
    EXPECT_EQ(loaded.getRaw(13), raw);
    EXPECT_EQ(loaded.getLastId(), 13u);
    // Saving what was loaded must give back the same bytes, so the id order and the lengths
    // survive the round trip.
    EXPECT_EQ(capture([&](COutputStream& o) { return saveStore(loaded, o); }), bytes);
}

TEST(CAudioParamData, WrongKindOrMissingIdGivesTheEmptyValue) {
    CAudioParamData store;
    const std::uint32_t t = store.addString("text");
    const std::uint32_t r = store.addRaw(CByteBuffer("xy", 2));
    EXPECT_EQ(store.getRaw(std::int32_t(t)).size(), 0u);
    EXPECT_EQ(text(store.getString(std::int32_t(r))), "");
    // A missing id returns a reference to the shared static empty values, not to a temporary, so
    // callers may keep the reference.
    EXPECT_EQ(&store.getString(0), &CString::emptyString);
    EXPECT_EQ(&store.getRaw(99), &CAudioParamData::emptyRaw);
}

TEST(CAudioParamData, BlankTextReadsAsEmptyAndEmptyTextHasLengthZero) {
    // Id 1 holds exactly one blank and loads as empty text. Id 2 holds two blanks and keeps them,
    // so only the single blank is treated specially.
    Reader reader(cat({u32s({2, 1, 1}), str(" "), u32s({2, 1}), str("  ")}));
    CAudioParamData store;
    ASSERT_EQ(takeMessage(store.load(reader)), "<no error>");
    EXPECT_EQ(text(store.getString(1)), "");
    EXPECT_EQ(text(store.getString(2)), "  ");

    CAudioParamData empty;
    empty.addString("");
    EXPECT_EQ(capture([&](COutputStream& o) { return saveStore(empty, o); }), u32s({1, 1, 1, 0}));
}

TEST(CAudioParamData, UnknownDataTypeFailsAfterTheItemsBeforeIt) {
    // The second item claims kind 3. Load stops there with an error but keeps the item read before
    // it. It has already advanced the last id to 7, though nothing with id 7 was stored.
    Reader reader(cat({u32s({2, 4, 1}), str("ok"), u32s({7, 3, 0})}));
    CAudioParamData store;
    EXPECT_EQ(takeMessage(store.load(reader)), "Unknown data type 3 encountered");
    EXPECT_EQ(text(store.getString(4)), "ok");
    EXPECT_EQ(store.getLastId(), 7u);
    EXPECT_EQ(store.getCount(), 1);
}

TEST(CAudioParamData, ItemCountBeyondTheDataFailsEarly) {
    CAudioParamData store;
    Reader reader(cat({u32s({0x10000000, 1, 1}), str("a")}));
    // 0x10000000 is 268435456 items, which cannot fit in the few bytes the Reader reports, so load
    // fails before reading any item.
    EXPECT_EQ(takeMessage(store.load(reader)), "Item count 268435456 exceeds the data.");
    EXPECT_EQ(store.getCount(), 0);
    // A source that does not know its size fails at the end of its data.
    streamtest::PlainSource plain(cat({u32s({0x7FFFFFFF, 1, 1}), str("a")}));
    // PlainSource gives no size, so the huge count is trusted and the error only comes when the
    // data runs out after the first item.
    EXPECT_NE(takeMessage(store.load(plain)), "<no error>");
    EXPECT_EQ(store.getCount(), 1);  // the one item the data held
}

TEST(CAudioParamData, NegativeCountMeansNoItems) {
    // 0x80000000 read as a signed count is negative. Load treats it as zero items, clears the
    // earlier item and resets the last id. It reads only the 4-byte count, so position is 4.
    Reader reader(u32s({0x80000000u, 1, 1}));
    CAudioParamData store;
    store.addString("x");
    ASSERT_EQ(takeMessage(store.load(reader)), "<no error>");
    EXPECT_EQ(store.getCount(), 0);
    EXPECT_EQ(store.getLastId(), 0u);
    EXPECT_EQ(reader.position(), 4u);
}

TEST(CAudioParamData, CopyItemClonesAndIgnoresMissingIds) {
    CAudioParamData store;
    const std::int32_t id = std::int32_t(store.addString("one"));
    // Copying within one store clones item 1 under the next free id, 2; the cast and write that
    // follow prove the clone does not share its text.
    const std::int32_t copy = std::int32_t(store.copyItem(id, store));  // into itself
    EXPECT_EQ(copy, 2);
    static_cast<CAudioParamDataItemString*>(store.getItem(copy))->text = "changed";
    EXPECT_EQ(text(store.getString(id)), "one");

    // A missing source id returns 0 and does not use up an id, which is why the next copy below
    // still gets id 3.
    EXPECT_EQ(store.copyItem(77, store), 0u);
    EXPECT_EQ(store.getCount(), 2);
    EXPECT_EQ(store.getLastId(), 2u);  // nothing handed out

    CAudioParamData other;
    other.addRaw(CByteBuffer("abc", 3));
    EXPECT_EQ(store.copyItem(1, other), 3u);
    EXPECT_EQ(store.getRaw(3), CByteBuffer("abc", 3));
}

TEST(CAudioParamData, AssignmentIsADeepCopy) {
    CAudioParamData source;
    source.addString("a");
    source.addRaw(CByteBuffer("b", 1));
    source.removeItem(1);
    source.addString("c");
    CAudioParamData copy;
    copy.addString("old");
    // Assignment replaces "old" and takes over the source's last id of 3. The edits to the copy
    // that follow must leave every source item as it was.
    copy = source;
    EXPECT_EQ(copy.getLastId(), 3u);
    EXPECT_EQ(copy.getCount(), 2);
    static_cast<CAudioParamDataItemRaw*>(copy.getItem(2))->bytes = CByteBuffer("zz", 2);
    copy.removeItem(3);
    EXPECT_EQ(source.getRaw(2), CByteBuffer("b", 1));
    EXPECT_EQ(text(source.getString(3)), "c");
}

TEST(CAudioParamData, AddRawTakesOverAHeapBlockAndCopiesInlineBytes) {
    CAudioParamData store;
    CByteBuffer large;
    large.setSize(200);
    for (std::uint32_t i = 0; i < 200; ++i) large[i] = std::uint8_t(i);
    const std::uint8_t* block = large.data();
    const std::int32_t id = std::int32_t(store.addRaw(static_cast<CByteBuffer&&>(large)));
    // The 200-byte block is expected to move into the item unchanged, leaving the moved-from
    // buffer empty with a null data pointer.
    EXPECT_EQ(store.getRaw(id).data(), block);
    EXPECT_EQ(large.size(), 0u);
    EXPECT_EQ(large.data(), nullptr);

    CByteBuffer small("abc", 3);
    const std::int32_t id2 = std::int32_t(store.addRaw(static_cast<CByteBuffer&&>(small)));
    EXPECT_EQ(store.getRaw(id2), CByteBuffer("abc", 3));
    EXPECT_EQ(small.size(), 0u);
}

TEST(CAudioParamData, WideTextTravelsAsUtf8) {
    CAudioParamData store;
    store.addString(CString(U"\u20AC1"));
    Bytes bytes = capture([&](COutputStream& o) { return saveStore(store, o); });
    // The first code point is above U+07FF and so takes three UTF-8 bytes, which makes the stored
    // length 4 rather than the two characters.
    EXPECT_EQ(bytes, cat({u32s({1, 1, 1, 4}), Bytes{0xE2, 0x82, 0xAC, '1'}}));
    CAudioParamData loaded;
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(CString::compare(loaded.getString(1), CString(U"\u20AC1")), 0);
}
