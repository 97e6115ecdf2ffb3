/*
 * Tests CMemoryReader, which reads from a fixed block of bytes and signals failure by returning a
 * CError pointer (null on success), turned into message text by takeMessage. The fixture wraps the
 * ten bytes 0..9. The tests check that failed reads, skips and seeks leave the position unchanged,
 * that readUpTo clips its count at the end, and that negative sizes and counts are refused. They
 * also show that getMemoryPtr is null for a reader over a CByteBuffer, while CMemoryReaderStatic
 * returns a pointer that follows the position.
 */
#include "Core/CMemoryReader.h"

#include <gtest/gtest.h>

#include <climits>

#include "Core/CByteBuffer.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

class CMemoryReaderTest : public ::testing::Test {
protected:
    std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Declared after data so the array is initialized before the reader takes its address.
    CMemoryReader reader{data, 10};

    std::uint64_t position() {
        std::uint64_t p = 0;
        // The position comes back through the pointer; the return value is only the error.
        EXPECT_EQ(reader.getPosition(&p), nullptr);
        return p;
    }
};

}  // namespace

TEST_F(CMemoryReaderTest, ReadToEndThenFail) {
    std::uint8_t buffer[16] = {};
    ASSERT_EQ(reader.read(buffer, 10), nullptr);
    EXPECT_EQ(std::memcmp(buffer, data, 10), 0);
    // The message reports the position, requested count and block size; the failed read leaves the
    // position at 10.
    EXPECT_EQ(takeMessage(reader.read(buffer, 1)),
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    EXPECT_EQ(position(), 10u);
    // A zero-byte read succeeds even at the end.
    EXPECT_EQ(reader.read(buffer, 0), nullptr);
    std::uint64_t size = 0;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    EXPECT_EQ(size, 10u);
}

TEST_F(CMemoryReaderTest, ReadUpToStopsAtEnd) {
    std::uint8_t buffer[16] = {};
    ASSERT_EQ(reader.setPosition(8), nullptr);
    std::uint32_t count = 4;
    ASSERT_EQ(reader.readUpTo(buffer, &count), nullptr);
    // From position 8 only 2 of the 4 requested bytes remain, and count is rewritten to 2.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 9);
    // At the end even the largest count reads 0 bytes without an error.
    count = 0xFFFFFFFFu;
    ASSERT_EQ(reader.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(position(), 10u);
}

TEST_F(CMemoryReaderTest, SetPosition) {
    // The position may equal the size, one past the last byte, but not exceed it.
    EXPECT_EQ(reader.setPosition(10), nullptr);
    EXPECT_EQ(takeMessage(reader.setPosition(11)), "Positioning beyond memory resource end (newpos 11, size 10).");
    // 0x100000003 is reported as 4294967299 and refused; if it were cut to 32 bits it would become
    // 3, a valid position.
    EXPECT_EQ(takeMessage(reader.setPosition(0x100000003ull)),
              "Positioning beyond memory resource end (newpos 4294967299, size 10).");
    EXPECT_EQ(position(), 10u);
    ASSERT_EQ(reader.setPosition(3), nullptr);
    std::uint8_t b = 0;
    ASSERT_EQ(reader.read(&b, 1), nullptr);
    EXPECT_EQ(b, 3);
}

TEST_F(CMemoryReaderTest, Skip) {
    ASSERT_EQ(reader.skip(2), nullptr);
    // Skipping 9 from position 2 would end at 11, past the size of 10, so it fails and the
    // position stays at 2.
    EXPECT_EQ(takeMessage(reader.skip(9)),
              "Premature end of memory resource while skipping (pos 2, count 9, size 10).");
    EXPECT_EQ(position(), 2u);
    ASSERT_EQ(reader.skip(8), nullptr);
    EXPECT_EQ(position(), 10u);
    EXPECT_EQ(reader.skip(0), nullptr);
}

TEST_F(CMemoryReaderTest, NeverLeavesTheBlock) {
    // Negative counts and counts whose end would overflow 32 bits are refused
    // and leave the position where it was.
    std::uint8_t buffer[4] = {};
    ASSERT_EQ(reader.setPosition(5), nullptr);
    struct Case {
        std::int32_t count;
        const char* readMessage;
        const char* skipMessage;
    };
    const Case cases[] = {
        {-1, "Premature end of memory resource while reading (pos 5, count -1, size 10).",
         "Premature end of memory resource while skipping (pos 5, count -1, size 10)."},
        {-6, "Premature end of memory resource while reading (pos 5, count -6, size 10).",
         "Premature end of memory resource while skipping (pos 5, count -6, size 10)."},
        {INT_MIN, "Premature end of memory resource while reading (pos 5, count -2147483648, size 10).",
         "Premature end of memory resource while skipping (pos 5, count -2147483648, size 10)."},
        {INT_MAX, "Premature end of memory resource while reading (pos 5, count 2147483647, size 10).",
         "Premature end of memory resource while skipping (pos 5, count 2147483647, size 10)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(takeMessage(reader.read(buffer, c.count)), c.readMessage);
        EXPECT_EQ(takeMessage(reader.skip(c.count)), c.skipMessage);
        EXPECT_EQ(position(), 5u);
    }

    CMemoryReader negative(data, -4);  // a negative size is an empty block
    std::uint64_t size = 1;
    ASSERT_EQ(negative.getSize(&size), nullptr);
    EXPECT_EQ(size, 0u);
    std::uint32_t count = 3;
    ASSERT_EQ(negative.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(takeMessage(negative.setPosition(1)), "Positioning beyond memory resource end (newpos 1, size 0).");
}

TEST(CMemoryReader, OverByteBufferHasNoMemoryPtr) {
    CByteBuffer buffer(reinterpret_cast<const std::uint8_t*>("hello"), 5);
    CMemoryReader reader(buffer);
    // A reader over a CByteBuffer still reads, but gives no direct pointer into the memory.
    EXPECT_EQ(reader.getMemoryPtr(), nullptr);
    std::uint8_t b[5];
    ASSERT_EQ(reader.read(b, 5), nullptr);
    EXPECT_EQ(std::memcmp(b, "hello", 5), 0);
}

TEST(CMemoryReaderStatic, MemoryPtrFollowsPositionAndIsNullAtEnd) {
    static const std::uint8_t data[4] = {1, 2, 3, 4};
    CMemoryReaderStatic reader(data, 4);
    EXPECT_EQ(reader.getMemoryPtr(), data);
    ASSERT_EQ(reader.skip(3), nullptr);
    // The pointer follows the position: after skipping 3 it points at data + 3.
    EXPECT_EQ(reader.getMemoryPtr(), data + 3);
    ASSERT_EQ(reader.skip(1), nullptr);
    // At the end nothing is left to point to, so the pointer is null.
    EXPECT_EQ(reader.getMemoryPtr(), nullptr);
}
