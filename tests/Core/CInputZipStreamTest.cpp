#include "Core/CInputZipStream.h"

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
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using streamtest::takeMessage;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

Bytes toBytes(const CByteBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

CByteBuffer toBuffer(const Bytes& b) { return CByteBuffer(b.data(), std::uint32_t(b.size())); }

Bytes writeChunk(const Bytes& data, std::uint32_t id) {
    CWriteSeqBuffer sink;
    CError* error = sink.writeCompressedData(toBuffer(data), id);
    EXPECT_EQ(takeMessage(error), "<no error>");
    CByteBuffer all;
    sink.getData(all);
    return toBytes(all);
}

// Reads one chunk from an exact-size copy of the bytes; *position is where
// the reader was left.
CError* readChunk(const Bytes& chunk, std::uint32_t id, Bytes* out, std::uint64_t* position = nullptr) {
    const Bytes copy(chunk);
    CMemoryReader reader(copy.data(), std::int32_t(copy.size()));
    CByteBuffer data;
    CError* error = reader.readCompressedData(data, id);
    if (out) *out = toBytes(data);
    if (position) (void)reader.getPosition(position);
    return error;
}

std::uint32_t adlerOf(const std::uint8_t* bytes, unsigned n) { return std::uint32_t(adler32(1, bytes, n)); }

// Sets the size field and the check value that guards it.
void setSizeField(Bytes& chunk, std::uint32_t size) {
    const Bytes field = streamtest::le32(size);
    std::copy(field.begin(), field.end(), chunk.begin() + 4);
    const Bytes check = streamtest::le32(adlerOf(chunk.data() + 4, 4));
    std::copy(check.begin(), check.end(), chunk.begin() + 8);
}

Bytes sampleData(std::size_t n, unsigned seed, bool compressible) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = compressible ? std::uint8_t("preset data "[i % 12] + (rng() % 8 == 0)) : std::uint8_t(rng());
    return b;
}

// A bare zlib stream of data.
Bytes zlibStream(const Bytes& data) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 5), Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

TEST(CInputZipStream, ChunkRoundTripsThroughMemory) {
    const std::uint32_t ids[] = {tag("aprs"), tag("abnk"), tag("adat"), tag("alst"), tag("dstr")};
    const std::size_t sizes[] = {0, 1, 64, 65, 32768, 32769, 200000};
    int i = 0;
    for (std::size_t n : sizes) {
        for (bool compressible : {true, false}) {
            const std::uint32_t id = ids[i++ % 5];
            const Bytes data = sampleData(n, unsigned(n), compressible);
            const Bytes chunk = writeChunk(data, id);
            Bytes back;
            EXPECT_EQ(takeMessage(readChunk(chunk, id, &back)), "<no error>") << n;
            EXPECT_EQ(back, data) << n << (compressible ? " compressible" : " random");
        }
    }
}

TEST(CInputZipStream, ChunkRoundTripsThroughFile) {
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const CString path(folder.file("item").c_str());
    const Bytes data = sampleData(100000, 3, true);
    {
        CFileWriter writer;
        ASSERT_EQ(takeMessage(writer.open(path, false)), "<no error>");
        EXPECT_EQ(takeMessage(writer.writeCompressedData(toBuffer(data), tag("adat"))), "<no error>");
        EXPECT_EQ(takeMessage(writer.close()), "<no error>");
    }
    CFileReader reader;
    ASSERT_EQ(takeMessage(reader.open(path, false)), "<no error>");
    CByteBuffer back;
    EXPECT_EQ(takeMessage(reader.readCompressedData(back, tag("adat"))), "<no error>");
    EXPECT_EQ(toBytes(back), data);
}

TEST(CInputZipStream, HeaderFailures) {
    const Bytes chunk = writeChunk(sampleData(500, 1, true), tag("abnk"));

    // Wrong identifier: nothing read past it.
    std::uint64_t position = 0;
    EXPECT_EQ(takeMessage(readChunk(chunk, tag("aprs"), nullptr, &position)),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(takeMessage(readChunk(chunk, 0xFFFFFFFFu, nullptr)),
              "Invalid ID encountered when reading compressed data (expected -1, read 1802396257).");

    // Any changed size byte fails the check value (read from the stream first,
    // then the one computed).
    const std::uint32_t check = adlerOf(chunk.data() + 4, 4);
    for (int i = 4; i < 8; ++i) {
        Bytes bad(chunk);
        bad[std::size_t(i)] ^= 0x10;
        const std::string expected = "Invalid CRC encountered when reading compressed data (expected " +
                                     std::to_string(std::int32_t(check)) + ", read " +
                                     std::to_string(std::int32_t(adlerOf(bad.data() + 4, 4))) + ").";
        EXPECT_EQ(takeMessage(readChunk(bad, tag("abnk"), nullptr)), expected) << "byte " << i;
    }

    // A header cut short fails with the source's own error.
    EXPECT_NE(takeMessage(readChunk(Bytes(chunk.begin(), chunk.begin() + 10), tag("abnk"), nullptr)), "<no error>");
}

// The uncompressed size is outside input: it is bounded, and the zlib stream
// must inflate to exactly that size, trailer included.
TEST(CInputZipStream, DeclaredSizeMustMatchTheStream) {
    const Bytes data = sampleData(3000, 2, true);
    const Bytes chunk = writeChunk(data, tag("aprs"));

    Bytes shorter(chunk);
    setSizeField(shorter, 2999);
    EXPECT_EQ(takeMessage(readChunk(shorter, tag("aprs"), nullptr)),
              "Compressed data hold more than the expected bytes.");

    Bytes longer(chunk);
    setSizeField(longer, 3001);
    EXPECT_EQ(takeMessage(readChunk(longer, tag("aprs"), nullptr)), "Premature end of file.");

    Bytes huge(chunk);
    setSizeField(huge, 64u * 1024u * 1024u + 1u);
    EXPECT_EQ(takeMessage(readChunk(huge, tag("aprs"), nullptr)),
              "Compressed data too large (67108865 bytes, at most 67108864).");

    // Bytes after the chunk do not matter.
    Bytes followed(chunk);
    followed.insert(followed.end(), 100, 0x55);
    Bytes back;
    EXPECT_EQ(takeMessage(readChunk(followed, tag("aprs"), &back)), "<no error>");
    EXPECT_EQ(back, data);
}

TEST(CInputZipStream, DamagedStreamsFail) {
    const Bytes data = sampleData(5000, 4, true);
    const Bytes chunk = writeChunk(data, tag("adat"));

    // Every cut inside the zlib stream fails, with the source running dry or
    // with zlib's complaint.
    for (std::size_t cut = 12; cut < chunk.size(); ++cut) {
        const std::string message = takeMessage(readChunk(Bytes(chunk.begin(), chunk.begin() + long(cut)), tag("adat"), nullptr));
        EXPECT_TRUE(message == "Premature end of file." || message.rfind("zlib inflate error", 0) == 0)
            << "cut at " << cut << ": " << message;
    }

    // Data that differ from the trailer: zlib's data error at the trailer.
    Bytes badTrailer(chunk);
    badTrailer[badTrailer.size() - 1] ^= 0x01;
    EXPECT_EQ(takeMessage(readChunk(badTrailer, tag("adat"), nullptr)),
              "zlib inflate error -3 (incorrect data check).");
}

TEST(CInputZipStream, StreamOperations) {
    const Bytes data = sampleData(10, 5, false);
    Bytes stream = zlibStream(data);
    stream.insert(stream.end(), 40, 0xAA);  // input left after the stream's end
    CMemoryReader source(stream.data(), std::int32_t(stream.size()));

    CInputZipStream zip;
    std::uint8_t out[20];
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Input stream not specified.");
    ASSERT_EQ(takeMessage(zip.open(source)), "<no error>");
    EXPECT_EQ(takeMessage(zip.read(out, 4)), "<no error>");
    EXPECT_EQ(Bytes(out, out + 4), Bytes(data.begin(), data.begin() + 4));
    // The stream ends after 6 more bytes: asking for 16 ends, with an error.
    EXPECT_EQ(takeMessage(zip.read(out, 16)), "Premature end of file.");
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Premature end of file.");
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    EXPECT_EQ(takeMessage(zip.close()), "<no error>");
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Input stream not specified.");

    // Reopening restarts on a new source; open on an open stream closes first.
    CMemoryReader again(stream.data(), std::int32_t(stream.size()));
    ASSERT_EQ(takeMessage(zip.open(again)), "<no error>");
    CMemoryReader third(stream.data(), std::int32_t(stream.size()));
    ASSERT_EQ(takeMessage(zip.open(third)), "<no error>");
    EXPECT_EQ(takeMessage(zip.read(out, 10)), "<no error>");
    EXPECT_EQ(Bytes(out, out + 10), data);
    EXPECT_EQ(takeMessage(zip.readEnd()), "<no error>");
}

// Random and mutated chunks: the reader fails or delivers exactly the
// declared size, and never reads or writes out of bounds (sanitizer build).
TEST(CInputZipStream, ArbitraryChunksAreSafe) {
    std::mt19937 rng(77);
    std::vector<Bytes> seeds;
    for (std::size_t n : {0u, 40u, 900u, 20000u}) seeds.push_back(writeChunk(sampleData(n, unsigned(n), n != 900), tag("aprs")));

    int successes = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        Bytes chunk = seeds[rng() % seeds.size()];
        switch (iter % 6) {
        case 0:  // random bytes after a valid header
            chunk.resize(12 + rng() % 300);
            for (std::size_t i = 12; i < chunk.size(); ++i) chunk[i] = std::uint8_t(rng());
            setSizeField(chunk, rng() % 2000);
            break;
        case 1:  // a few changed bytes in the zlib stream
            for (int e = 0; e < 1 + int(rng() % 3); ++e) chunk[12 + rng() % (chunk.size() - 12)] ^= std::uint8_t(1 + rng() % 255);
            break;
        case 2:  // cut short
            chunk.resize(rng() % chunk.size());
            break;
        case 3:  // another declared size
            setSizeField(chunk, rng() % 4 == 0 ? std::uint32_t(rng()) : std::uint32_t(rng() % 30000));
            break;
        case 4:  // anything at all
            chunk.resize(rng() % 64);
            for (auto& b : chunk) b = std::uint8_t(rng());
            break;
        default:  // intact, with bytes after it
            chunk.insert(chunk.end(), rng() % 100, std::uint8_t(rng()));
            break;
        }
        Bytes back;
        CError* error = readChunk(chunk, tag("aprs"), &back);
        if (error == nullptr) {
            ++successes;
            ASSERT_GE(chunk.size(), 12u);
            EXPECT_EQ(back.size(), std::size_t(chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (std::uint32_t(chunk[7]) << 24)));
        }
        CError::destroy(error);
    }
    EXPECT_GT(successes, 0);
}
