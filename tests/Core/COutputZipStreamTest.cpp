/*
 * Tests the zlib-backed output stream. writeCompressedData emits a chunk: a 4-byte id, the
 * uncompressed size, an Adler-32 of the size field, then one complete zlib stream. The compressor
 * passes its output to the target in 32768-byte pieces. In the open, write and close cycle,
 * reopening finishes the earlier stream, and a failing target stops later writes while the
 * compressor is still released. Compressed bytes are checked only by inflating them back.
 */
#include "Core/COutputZipStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

using streamtest::RecordingSink;
using streamtest::takeLines;
using streamtest::takeMessage;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Exposes whether the compressor's state has been released.
class ProbeZip : public COutputZipStream {
public:
    // zlib sets the state pointer to Z_NULL in deflateEnd, so this shows whether close released
    // the compressor.
    bool compressorLive() const { return mZ.state != Z_NULL; }
};

// Seeded Mersenne Twister bytes are reproducible and barely compressible, so the output spans many
// buffers.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Reads a little-endian 32-bit value, the byte order of the chunk header fields.
std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

// Inflates a complete zlib stream that must fill exactly the bytes given.
Bytes inflateAll(const Bytes& stream, std::size_t expectedSize) {
    // One spare byte lets too much output show up as a size mismatch rather than being cut off at
    // the limit.
    Bytes out(expectedSize + 1);
    uLongf outSize = uLongf(out.size());
    uLong inSize = uLong(stream.size());
    EXPECT_EQ(uncompress2(out.data(), &outSize, stream.data(), &inSize), Z_OK);
    EXPECT_EQ(inSize, stream.size()) << "the zlib stream ends the chunk";
    out.resize(outSize);
    return out;
}

}  // namespace

// Header fields and the zlib stream that follows them; compressed bytes are
// never compared (they depend on the zlib build).
TEST(COutputZipStream, ChunkLayout) {
    const struct {
        std::size_t size;
        const char* id;
    } cases[] = {{0, "aprs"}, {1, "alst"}, {1000, "dstr"}, {70000, "abnk"}};
    for (const auto& c : cases) {
        Bytes data = randomBytes(c.size, unsigned(c.size));
        // Zeroing every third byte makes the data partly compressible.
        for (std::size_t i = 0; i < data.size(); i += 3) data[i] = 0;
        CWriteSeqBuffer sink;
        ASSERT_EQ(takeMessage(sink.writeCompressedData(CByteBuffer(data.data(), std::uint32_t(data.size())),
                                                        le32At(Bytes(c.id, c.id + 4), 0))),
                  "<no error>");
        CByteBuffer all;
        sink.getData(all);
        const Bytes chunk(all.data(), all.data() + all.size());
        ASSERT_GT(chunk.size(), 12u);
        EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), c.id);
        EXPECT_EQ(le32At(chunk, 4), c.size);
        // The third field is the Adler-32 of the four size bytes. For size 0, a = 1 and b = 4,
        // giving 0x00040001, stored as 01 00 04 00 as the zero case checks.
        EXPECT_EQ(le32At(chunk, 8), std::uint32_t(adler32(1, chunk.data() + 4, 4)));
        EXPECT_EQ(inflateAll(Bytes(chunk.begin() + 12, chunk.end()), c.size), data) << c.size;
        if (c.size == 0) {
            EXPECT_EQ(Bytes(chunk.begin() + 4, chunk.begin() + 12), (Bytes{0, 0, 0, 0, 0x01, 0x00, 0x04, 0x00}));
        }
    }
}

TEST(COutputZipStream, TargetReceivesFullBuffers) {
    const Bytes data = randomBytes(200000, 11);
    RecordingSink sink;
    ASSERT_EQ(takeMessage(sink.writeCompressedData(CByteBuffer(data.data(), std::uint32_t(data.size())), 1)),
              "<no error>");
    // Three header fields, then 32768-byte pieces and the rest.
    ASSERT_GT(sink.writes.size(), 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(sink.writes.begin(), sink.writes.begin() + 3),
              (std::vector<std::uint32_t>{4, 4, 4}));
    // Every piece between the header and the last one is exactly 32768 bytes; only the final piece
    // may be shorter.
    for (std::size_t i = 3; i + 1 < sink.writes.size(); ++i) EXPECT_EQ(sink.writes[i], 32768u) << i;
    EXPECT_LE(sink.writes.back(), 32768u);
    EXPECT_EQ(inflateAll(Bytes(sink.bytes.begin() + 12, sink.bytes.end()), data.size()), data);
}

TEST(COutputZipStream, Lifecycle) {
    COutputZipStream zip;
    RecordingSink sink;
    // Before any open, write has no target to use, while close returns no error.
    EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    // Level 10 is outside zlib's range, so deflateInit returns -2 (Z_STREAM_ERROR) and the stream
    // still has no target.
    EXPECT_EQ(takeMessage(zip.open(sink, 10)), "zlib deflateInit error -2 ().");
    EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");

    ASSERT_EQ(takeMessage(zip.open(sink, 5)), "<no error>");
    EXPECT_EQ(takeMessage(zip.write("abc", 3)), "<no error>");
    EXPECT_TRUE(sink.writes.empty()) << "small data stay in the buffer until close";
    // Reopening finishes the first stream before starting a second one.
    RecordingSink second;
    ASSERT_EQ(takeMessage(zip.open(second, 5)), "<no error>");
    // The first sink now holds a complete stream for 'abc', showing that the second open closed
    // the first.
    EXPECT_EQ(inflateAll(sink.bytes, 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    // A repeated close returns no error, and a stream closed without data still inflates to
    // nothing.
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    EXPECT_EQ(inflateAll(second.bytes, 0), Bytes{});
}

TEST(COutputZipStream, FailingTarget) {
    const Bytes data = randomBytes(100000, 12);
    const CByteBuffer buffer(data.data(), std::uint32_t(data.size()));

    // Header writes, a full buffer while writing, the final write in close.
    for (int failAt : {0, 1, 2, 3, 5}) {
        RecordingSink sink;
        sink.failAt = failAt;
        const std::vector<std::string> lines = takeLines(sink.writeCompressedData(buffer, 1));
        ASSERT_GE(lines.size(), 3u) << failAt;
        EXPECT_EQ(lines[0], "Sink failed.");
        EXPECT_EQ(sink.writes.size(), std::size_t(failAt + 1)) << "nothing written after the failure";
    }

    // A failed final write still ends the zlib stream and releases the compressor.
    ProbeZip zip;
    RecordingSink sink;
    sink.failAt = 0;
    ASSERT_EQ(takeMessage(zip.open(sink, 5)), "<no error>");
    EXPECT_TRUE(zip.compressorLive());
    EXPECT_EQ(takeMessage(zip.write("abc", 3)), "<no error>");
    // With failAt 0, the only sink write is close's final output of the small stream; it fails,
    // yet the compressor is released and a second close returns no error.
    EXPECT_EQ(takeMessage(zip.close()), "Sink failed.");
    EXPECT_FALSE(zip.compressorLive());
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    EXPECT_EQ(sink.writes.size(), 1u);
}
