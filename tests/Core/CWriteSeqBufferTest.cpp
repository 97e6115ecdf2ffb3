/*
 * Checks CWriteSeqBuffer's chunk growth and its bytes against plain vectors. The first chunk holds
 * 1024 bytes, chunks two to six hold 2048 and later chunks hold 32768, while a remainder larger
 * than the current chunk size gets a chunk of exactly its own size. Text writes are compared with
 * CString's UTF-8 conversion, and the three output paths (getData, writeTo, copyTo) are compared
 * with each other. getData empties the buffer back to one chunk, while writeTo and copyTo leave
 * the contents in place. A seeded random run keeps a plain vector as a model and compares sizes
 * after every step.
 */
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <random>

#include "Core/CByteBuffer.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

// Bytes step by 13 modulo 256 from the seed, so seed 1 gives 1, 14, 27 and so on; a chunk border
// that drops or repeats bytes shows up as a mismatch.
std::vector<std::uint8_t> seqPattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(seed + i * 13);
    return v;
}

// Reads through getData, which also resets the buffer, so call it only where the test is done with
// the contents or means to check the reset.
std::vector<std::uint8_t> dataOf(CWriteSeqBuffer& buffer) {
    CByteBuffer out;
    buffer.getData(out);
    return std::vector<std::uint8_t>(out.data(), out.data() + out.size());
}

}  // namespace

TEST(CWriteSeqBuffer, InlineChunkThenSmallChunks) {
    CWriteSeqBuffer buffer;
    std::vector<std::uint8_t> bytes = seqPattern(1024, 1);
    buffer.write(bytes.data(), 1024);
    EXPECT_EQ(buffer.getChunkCount(), 1);
    EXPECT_EQ(buffer.getSize(), 1024u);
    const std::uint8_t one = 0x5A;
    // The first chunk is already full, so this single byte opens a second chunk of 2048.
    EXPECT_EQ(buffer.write(&one, 1), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 2048u);
    bytes.push_back(one);
    EXPECT_EQ(dataOf(buffer), bytes);
}

TEST(CWriteSeqBuffer, RemainderLargerThanChunkGetsChunkOfItsSize) {
    CWriteSeqBuffer buffer;
    std::vector<std::uint8_t> a = seqPattern(1000, 2), b = seqPattern(5000, 3);
    buffer.write(a.data(), 1000);
    // 24 bytes fill the first chunk; the remaining 4976 exceed 2048, so the second chunk is sized
    // 4976 and ends exactly full.
    buffer.write(b.data(), 5000);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 4976u);
    EXPECT_EQ(buffer.getSize(), 6000u);
    EXPECT_EQ(dataOf(buffer), concat(a, b));
}

TEST(CWriteSeqBuffer, ChunkSizesStepUpAfterSixChunks) {
    CWriteSeqBuffer buffer;
    std::vector<std::uint8_t> block(2048, 7);
    buffer.write(block.data(), 1024);
    std::vector<std::uint32_t> sizes;
    for (int i = 0; i < 5; ++i) {
        buffer.write(block.data(), 2048);
        sizes.push_back(buffer.getCurrentChunkSize());
    }
    // Chunks two through six each take one 2048-byte write exactly, so every step reports 2048.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>(5, 2048u)));
    EXPECT_EQ(buffer.getChunkCount(), 6);
    buffer.write(block.data(), 1);
    EXPECT_EQ(buffer.getChunkCount(), 7);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 32768u);
    std::vector<std::uint8_t> big(72767, 9);
    buffer.write(big.data(), 40000);  // 32767 fill the chunk, 7233 open a chunk of 32768
    EXPECT_EQ(buffer.getChunkCount(), 8);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 32768u);
    // Chunk eight holds 7233 bytes, leaving 25535 free; those are filled first, and the 40000 left
    // over exceed 32768.
    buffer.write(big.data(), 25535 + 40000);  // the remainder 40000 gets a chunk of its size
    EXPECT_EQ(buffer.getChunkCount(), 9);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 40000u);
    EXPECT_EQ(buffer.getSize(), 1024u + 5u * 2048u + 1u + 40000u + 65535u);
}

TEST(CWriteSeqBuffer, TextClosesChunksShortAndCountsOnlyUsedBytes) {
    struct Case {
        const char* name;
        std::size_t fill;
        std::u32string text;
        bool narrow;
        bool terminator;
        int chunks;
    };
    const Case cases[] = {
        {"8-bit, 1 byte free", 1023, U"\u00E9", true, false, 2},  // needs 2 free: chunk closed at 1023
        {"8-bit, 2 bytes free", 1022, U"\u00E9", true, false, 1},
        {"8-bit, terminator into a full chunk", 1022, U"\u00E9", true, true, 2},
        {"32-bit, 3 bytes free", 1021, U"a", false, true, 2},  // needs 4 free even for ASCII
        {"32-bit, 4 bytes free", 1020, U"\U0001F600", false, false, 1},
        {"32-bit, skipped at the border", 1021, U"\xD800" U"b", false, true, 2},
    };
    // Each case starts a fresh buffer and fills it to leave a known number of free bytes in the
    // 1024-byte first chunk, then writes text that may or may not fit there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWriteSeqBuffer buffer;
        std::vector<std::uint8_t> fill = seqPattern(c.fill, 4);
        buffer.write(fill.data(), std::uint32_t(fill.size()));
        if (c.narrow) {
            std::string text;
            // Every code point in the narrow cases is below 256, so each becomes one char; the
            // expected bytes show that writeText reads these chars as code points and writes them
            // as UTF-8.
            for (char32_t ch : c.text) text.push_back(char(ch));
            ASSERT_EQ(buffer.writeText(text.c_str(), c.terminator), nullptr);
        } else {
            ASSERT_EQ(buffer.writeText(c.text.c_str(), c.terminator), nullptr);
        }
        EXPECT_EQ(buffer.getChunkCount(), c.chunks);
        CByteBuffer utf8;
        CString(c.text.c_str()).toUtf8(utf8);  // with its terminating 0
        std::vector<std::uint8_t> expected =
            concat(fill, std::vector<std::uint8_t>(utf8.data(), utf8.data() + utf8.size() - (c.terminator ? 0 : 1)));
        // getSize counts written bytes only, so the free bytes left in a chunk closed short are
        // not counted.
        EXPECT_EQ(buffer.getSize(), expected.size());
        RecordingSink sink;
        ASSERT_EQ(buffer.writeTo(sink), nullptr);
        EXPECT_EQ(sink.bytes, expected);
        // writeTo left the data in place, so getData still returns it and then empties the buffer,
        // as the next two lines check.
        EXPECT_EQ(dataOf(buffer), expected);
        EXPECT_EQ(buffer.getSize(), 0u);
        EXPECT_EQ(buffer.getChunkCount(), 1);
    }
}

TEST(CWriteSeqBuffer, WriteToWritesEveryChunk) {
    CWriteSeqBuffer empty;
    RecordingSink emptySink;
    ASSERT_EQ(empty.writeTo(emptySink), nullptr);
    // An empty buffer still hands the sink one write of zero bytes, for its first chunk.
    EXPECT_EQ(emptySink.writes, (std::vector<std::uint32_t>{0}));

    CWriteSeqBuffer buffer;
    std::vector<std::uint8_t> bytes = seqPattern(1024 + 2048, 5);
    buffer.write(bytes.data(), std::uint32_t(bytes.size()));  // both chunks exactly full
    RecordingSink sink;
    ASSERT_EQ(buffer.writeTo(sink), nullptr);
    EXPECT_EQ(sink.writes, (std::vector<std::uint32_t>{1024, 2048}));
    EXPECT_EQ(sink.bytes, bytes);
    EXPECT_EQ(buffer.getSize(), 1024u + 2048u);  // contents stay

    RecordingSink failing;
    failing.failAt = 1;
    // failAt 1 makes the second sink write fail; the error text splits into three lines, the first
    // being the sink's message and the third naming the source file.
    std::vector<std::string> lines = takeLines(buffer.writeTo(failing));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sink failed.");
    EXPECT_NE(lines[2].find("Core/CWriteSeqBuffer.cpp( "), std::string::npos);
    EXPECT_EQ(failing.bytes.size(), 1024u);  // chunks before the failing one were written

    // copyTo writes getSize bytes, so the destination is sized to match.
    std::vector<std::uint8_t> copy(buffer.getSize());
    buffer.copyTo(copy.data());
    EXPECT_EQ(copy, bytes);
}

TEST(CWriteSeqBuffer, ClearAndReuse) {
    CWriteSeqBuffer* buffer = new CWriteSeqBuffer;  // a pool block through its base
    std::vector<std::uint8_t> big = seqPattern(50000, 6);
    buffer->write(big.data(), 50000);
    // Of 50000 bytes, 1024 fill the first chunk and the other 48976 get a second chunk of their
    // own size.
    EXPECT_EQ(buffer->getChunkCount(), 2);
    buffer->clear();
    EXPECT_EQ(buffer->getSize(), 0u);
    EXPECT_EQ(buffer->getChunkCount(), 1);
    // clear drops the grown chunks and returns to the first 1024-byte chunk.
    EXPECT_EQ(buffer->getCurrentChunkSize(), 1024u);
    buffer->write(big.data(), 3);
    EXPECT_EQ(dataOf(*buffer), seqPattern(3, 6));
    delete buffer;
}

TEST(CWriteSeqBuffer, MatchesModelOverRandomWrites) {
    std::mt19937 rng(1234);
    CWriteSeqBuffer buffer;
    std::vector<std::uint8_t> model;
    for (int step = 0; step < 400; ++step) {
        // Kinds 0 and 1 write raw bytes (under 40 or under 9000), kind 2 writes 8-bit text from
        // the first two pool entries, which fit in a char, and kind 3 writes 32-bit text from all
        // five.
        const int kind = int(rng() % 4);
        if (kind < 2) {
            const std::size_t n = rng() % (kind == 0 ? 40 : 9000);
            std::vector<std::uint8_t> bytes = seqPattern(n, std::uint8_t(step));
            buffer.write(bytes.data(), std::uint32_t(n));
            model.insert(model.end(), bytes.begin(), bytes.end());
        } else {
            std::u32string text;
            const std::size_t n = rng() % 30;
            const char32_t pool[] = {U'a', U'\u00E9', U'\u20AC', U'\U0001F600', U'z'};
            for (std::size_t i = 0; i < n; ++i) text.push_back(pool[rng() % (kind == 2 ? 2 : 5)]);
            CString s(text.c_str());
            const bool terminator = rng() % 2;
            if (kind == 2) {
                std::string narrow;
                for (char32_t ch : text) narrow.push_back(char(ch));
                buffer.writeText(narrow.c_str(), terminator);
            } else {
                buffer.writeText(text.c_str(), terminator);
            }
            CByteBuffer utf8;
            s.toUtf8(utf8);
            model.insert(model.end(), utf8.data(), utf8.data() + utf8.size() - (terminator ? 0 : 1));
        }
        // Checked after every step so the first diverging write is the one reported.
        ASSERT_EQ(buffer.getSize(), model.size());
    }
    RecordingSink sink;
    ASSERT_EQ(buffer.writeTo(sink), nullptr);
    EXPECT_EQ(sink.bytes, model);
    EXPECT_EQ(dataOf(buffer), model);
}
