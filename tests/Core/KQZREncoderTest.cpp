/*
 * Tests the KQZR encoder by exact streams for small inputs, stream sizes when nothing compresses,
 * round trips through decodeKQZRBlock for random, image-like and far-repeating data, and the block
 * that writeCompressedDataKQZR frames around a stream. Every input comes from a seeded mt19937, so
 * each run sees the same data and the same expected sizes. The block tests read back through
 * CMemoryReader and CFileReader, and a RecordingSink shows how a failing target ends the write.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/KQZRDecoder.h"
#include "Core/KQZREncoder.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using streamtest::bytesOf;
using streamtest::concat;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The output starts at kqzrEncodeBound bytes and is cut to the length encodeKQZR returns; an empty
// input gives an empty stream.
Bytes encode(const Bytes& data) {
    Bytes in(data);
    Bytes out(kqzrEncodeBound(std::uint32_t(in.size())));
    out.resize(encodeKQZR(in.data(), std::uint32_t(in.size()), out.data()));
    return out;
}

// Decodes with exact-size buffers; fails the test on a decoder error.
Bytes decode(const Bytes& stream, std::size_t size) {
    Bytes in(stream);
    Bytes out(size);
    // A negative result is an error code and a positive one the bytes made, so comparing with size
    // catches both a failure and a short output; the buffer is still returned for the caller's own
    // comparison.
    const int result = decodeKQZRBlock(in.data(), out.data(), std::uint32_t(in.size()), std::uint32_t(size));
    EXPECT_EQ(result, int(size));
    return out;
}

// With a small alphabet, such as 3, short repeats turn up often.
Bytes randomBytes(std::mt19937& rng, std::size_t n, unsigned alphabet = 256) {
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng() % alphabet);
    return b;
}

// Rows of pixels with smooth gradients, flat areas and a little noise.
Bytes imageLike(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    const std::size_t row = 1024;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t x = i % row;
        const std::size_t y = i / row;
        // In each 256-pixel stretch of a row the first 160 follow a gradient and the other 96 are
        // flat 0xE0; for example i = 1224 gives x = 200, (200/4)%64 = 50, so v = 0xE0, while i =
        // 1030 gives x = 6, y = 1 and v = 0.
        std::uint8_t v = (x / 4) % 64 < 40 ? std::uint8_t(x / 8 + y / 16) : std::uint8_t(0xE0);
        // About one byte in 16 is raised by 0, 1 or 2.
        if (rng() % 16 == 0) v = std::uint8_t(v + rng() % 3);
        b[i] = v;
    }
    return b;
}

}  // namespace

TEST(KQZREncoder, Vectors) {
    Bytes abcdefgh4;
    // Thirty-two bytes: four copies of "abcdefgh".
    for (int i = 0; i < 4; ++i) abcdefgh4 = concat({abcdefgh4, bytesOf("abcdefgh")});
    const struct {
        const char* name;
        Bytes input;
        Bytes stream;
    } cases[] = {
        {"empty", {}, {}},
        {"three bytes", bytesOf("abc"), {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}},
        {"six bytes need no padding", bytesOf("abcdef"), concat({{0x25, 0x06}, bytesOf("abcdef")})},
        {"fifteen bytes", bytesOf("abcdefghijklmno"), concat({{0x25, 0x0F}, bytesOf("abcdefghijklmno")})},
        // literal 8, kind-1 reference length 8 at distance 8, kind-1 reference
        // length 10 at distance 16, final literal 6
        {"abcdefgh x4", abcdefgh4,
         concat({{0x25, 0x08}, bytesOf("abcdefgh"), {0x94, 0x00, 0x16, 0x04, 0x06}, bytesOf("cdefgh")})},
        // matches of lengths 9, 18, 36, 22 at distances 9, 18, 36, 59
        {"100 x a", Bytes(100, 0x61),
         concat({{0x25, 0x49}, Bytes(9, 0x61), {0x95, 0x00, 0x9E, 0x04, 0x10, 0x09, 0x10, 0xD0, 0x0E, 0x02, 0x06},
                 Bytes(6, 0x61)})},
        // only distance-0 candidates: one literal block
        {"16 zero bytes", Bytes(16, 0), concat({{0x25, 0x00, 0x00}, Bytes(16, 0)})},
    };
    // Each non-empty expected stream must also decode back to its input, so the vectors check the
    // decoder too.
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.input), c.stream) << c.name;
        if (!c.input.empty()) {
            EXPECT_EQ(decode(c.stream, c.input.size()), c.input) << c.name;
        }
    }
}

// Without accepted matches the stream is 0x25, one literal token, its LEB128
// count and the bytes.
TEST(KQZREncoder, IncompressibleSizes) {
    std::mt19937 rng(7);
    const Bytes noise = randomBytes(rng, 16401);
    // The overhead is the 0x25 byte, the token byte and the LEB128 bytes of n - 16: 16 and 143
    // give counts 0 and 127 (one byte), 144 gives 128 (two bytes), 16399 gives 16383, the largest
    // two-byte count, and 16400 gives 16384 (three bytes).
    for (const auto& [n, overhead] : {std::pair{16u, 3u}, {143u, 3u}, {144u, 4u}, {16399u, 4u}, {16400u, 5u}}) {
        const Bytes input(noise.begin(), noise.begin() + n);
        const Bytes stream = encode(input);
        EXPECT_EQ(stream.size(), n + overhead) << n;
        EXPECT_EQ(decode(stream, n), input) << n;
    }
}

TEST(KQZREncoder, RandomInputsRoundTrip) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 300; ++iter) {
        // Sizes run 0 to 99 for the first 100 iterations, then fall below 5000, and below 300000
        // for the last 20.
        const std::size_t n = iter < 100 ? std::size_t(iter) : std::size_t(rng() % (iter < 280 ? 5000 : 300000));
        Bytes input;
        switch (iter % 4) {
        case 0: input = randomBytes(rng, n); break;
        case 1: input = randomBytes(rng, n, 3); break;  // many short matches
        case 2: input = imageLike(rng, n); break;
        default: {
            // Repeats of earlier pieces at assorted distances and lengths.
            input = randomBytes(rng, n, 16);
            // Since len is at most i - from, the copied piece ends at or before i, and i + 600 < n
            // keeps the destination inside the input.
            for (std::size_t i = 64; i + 600 < n; i += 1 + rng() % 700) {
                const std::size_t from = rng() % i;
                const std::size_t len = std::min<std::size_t>(1 + rng() % 600, i - from);
                std::copy(input.begin() + from, input.begin() + from + len, input.begin() + i);
            }
        }
        }
        const Bytes stream = encode(input);
        // The stream must stay within the bound the output buffer was sized to.
        ASSERT_LE(stream.size(), kqzrEncodeBound(std::uint32_t(n)));
        if (n == 0) {
            EXPECT_TRUE(stream.empty());
            continue;
        }
        ASSERT_EQ(decode(stream, n), input) << "iteration " << iter << ", " << n << " bytes";
        // The same input encodes to the same bytes.
        EXPECT_EQ(encode(input), stream) << "same input, same stream";
    }
}

// Distances of 0x40000 and more use kind-3 references, whose last field byte
// carries the low distance bits of the reference after them.
TEST(KQZREncoder, FarMatchesRoundTrip) {
    std::mt19937 rng(5);
    const Bytes a = randomBytes(rng, 3000);
    const Bytes b = randomBytes(rng, 3000);
    Bytes filler;
    // With 300000 filler bytes, the later copies of a and b lie more than 0x40000 bytes after
    // their first ones.
    for (int i = 0; i < 300000; ++i) filler.push_back(std::uint8_t("0123456789abcdefghijklmnopq"[i % 27]));
    // a and b come back far away, back to back and then interleaved with
    // near matches.
    const Bytes input = concat({a, b, filler, a, b, bytesOf("xyz"), a, Bytes(b.begin(), b.begin() + 700), a});
    const Bytes stream = encode(input);
    // The repeats cost little more than their references.
    EXPECT_LT(stream.size(), encode(concat({a, b, filler})).size() + 300);
    EXPECT_EQ(decode(stream, input.size()), input);
}

namespace {

// Returns every byte the block write put into the sequential buffer: the 16-byte head and the
// stream.
Bytes writeBlock(const Bytes& data, std::uint32_t id) {
    CWriteSeqBuffer sink;
    EXPECT_EQ(streamtest::takeMessage(sink.writeCompressedDataKQZR(CByteBuffer(data.data(), std::uint32_t(data.size())), id)),
              "<no error>");
    CByteBuffer all;
    sink.getData(all);
    return Bytes(all.data(), all.data() + all.size());
}

}  // namespace

TEST(KQZREncoder, BlockLayout) {
    // For empty data the id and both sizes are 0 and there is no stream; the check is adler32 of
    // eight zero bytes, a = 1 and b = 8, so 0x00080001 little-endian.
    EXPECT_EQ(writeBlock({}, 0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08, 0x00}));

    const Bytes abc = writeBlock(bytesOf("abc"), 0x01020304);
    // Id 0x01020304, size 3 and packed size 8, each little-endian.
    const Bytes head = {0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0, 8, 0, 0, 0};
    ASSERT_EQ(abc.size(), 16u + 8u);
    EXPECT_EQ(Bytes(abc.begin(), abc.begin() + 12), head);
    const std::uint32_t check = std::uint32_t(adler32(1, abc.data() + 4, 8));
    EXPECT_EQ(Bytes(abc.begin() + 12, abc.begin() + 16), streamtest::le32(check));
    EXPECT_EQ(Bytes(abc.begin() + 16, abc.end()), (Bytes{0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}));
}

TEST(KQZREncoder, BlockRoundTrips) {
    std::mt19937 rng(21);
    // The sizes cover an empty block, both sides of the 16-byte long-literal count, and more than
    // 65536 bytes.
    for (std::size_t n : {0u, 1u, 15u, 16u, 1000u, 70000u}) {
        const Bytes data = imageLike(rng, n);
        const Bytes block = writeBlock(data, 0);
        CMemoryReader reader(block.data(), std::int32_t(block.size()));
        CByteBuffer back;
        EXPECT_EQ(streamtest::takeMessage(reader.readCompressedDataKQZR(back, 0)), "<no error>") << n;
        EXPECT_EQ(Bytes(back.data(), back.data() + back.size()), data) << n;
    }

    // Through a file, followed by other data: the reader ends exactly after the block.
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const CString path(folder.file("images").c_str());
    const Bytes data = imageLike(rng, 50000);
    {
        CFileWriter writer;
        ASSERT_EQ(streamtest::takeMessage(writer.open(path, false)), "<no error>");
        EXPECT_EQ(streamtest::takeMessage(writer.writeCompressedDataKQZR(CByteBuffer(data.data(), 50000), 0)), "<no error>");
        EXPECT_EQ(streamtest::takeMessage(writer.write("TAIL", 4)), "<no error>");
        EXPECT_EQ(streamtest::takeMessage(writer.close()), "<no error>");
    }
    CFileReader reader;
    ASSERT_EQ(streamtest::takeMessage(reader.open(path, false)), "<no error>");
    CByteBuffer back;
    EXPECT_EQ(streamtest::takeMessage(reader.readCompressedDataKQZR(back, 0)), "<no error>");
    EXPECT_EQ(Bytes(back.data(), back.data() + back.size()), data);
    char tail[4];
    // Reading "TAIL" next shows that the reader stopped exactly at the end of the block.
    EXPECT_EQ(streamtest::takeMessage(reader.read(tail, 4)), "<no error>");
    EXPECT_EQ(std::string(tail, 4), "TAIL");
}

TEST(KQZREncoder, FailingTarget) {
    const Bytes data = bytesOf("some data to write");
    // The sink fails on write number failAt; the error comes back as at least three lines
    // beginning with the sink's message, and the recorded writes end with the one that failed.
    for (int failAt = 0; failAt < 4; ++failAt) {
        streamtest::RecordingSink sink;
        sink.failAt = failAt;
        const auto lines = streamtest::takeLines(sink.writeCompressedDataKQZR(CByteBuffer(data.data(), 18), 0));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Sink failed.");
        EXPECT_EQ(sink.writes.size(), std::size_t(failAt + 1));
    }
}
