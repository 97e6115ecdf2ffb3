#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/KQZRDecoder.h"
#include "Core/KQZREncoder.h"
#include "StreamTestSupport.h"

using streamtest::bytesOf;
using streamtest::concat;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decoder = int (*)(const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t);

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// Runs a decoder on exact-size copies of the stream and the output, so that
// the sanitizer sees any access outside either.
int runDecoder(Decoder decoder, const Bytes& stream, std::int32_t size, Bytes* out = nullptr) {
    Bytes in(stream);
    Bytes dst(std::size_t(size > 0 ? size : 0));
    int result = decoder(in.data(), dst.data(), std::int32_t(in.size()), size);
    if (out) *out = dst;
    return result;
}

struct DecodeCase {
    const char* name;
    Decoder decoder;
    Bytes stream;
    std::int32_t size;
    int result;
    Bytes output;  // checked when result >= 0
};

}  // namespace

TEST(KQZRDecoder, VectorsAndResultCodes) {
    const Bytes abc = {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
    const Bytes lit8 = bytesOf("abcdefgh");
    const DecodeCase cases[] = {
        {"literal block", decodeKQZR2, abc, 3, 3, bytesOf("abc")},
        {"fewer bytes than announced", decodeKQZR2, abc, 4, kKQZRSizeMismatch, {}},
        {"literal past the announced size", decodeKQZR2, abc, 2, kKQZROutputOverrun, {}},
        {"stream below 8 bytes", decodeKQZR2, Bytes(abc.begin(), abc.begin() + 7), 3, kKQZRStreamShort, {}},
        {"literal past the stream end", decodeKQZR2, {0x25, 0x0F, 0x61, 0x62, 0x63, 0, 0, 0}, 15, kKQZRStreamShort, {}},
        {"literal past both ends", decodeKQZR2, {0x25, 0x0F, 0x61, 0x62, 0x63, 0, 0, 0}, 2, kKQZRStreamShort, {}},
        // literal 08 (carry bits 0), kind-1 reference 91 00: distance 8, length 5
        {"reference distance 8", decodeKQZR2, concat({{0x25, 0x08}, lit8, {0x91, 0x00}, zeros(5)}), 13, 13,
         bytesOf("abcdefghabcde")},
        // literal 48 gives the distance's lowest bit: 9 > 8 bytes produced
        {"reference beyond output", decodeKQZR2, concat({{0x25, 0x48}, lit8, {0x91, 0x00}, zeros(5)}), 13,
         kKQZRBadDistance, {}},
        // distance 2 with a short length code
        {"short code distance below 4", decodeKQZR2, concat({{0x25, 0x88}, lit8, {0x11, 0x00}, zeros(5)}), 13,
         kKQZRBadDistance, {}},
        // distance 4 (carry bit 1 of the token), length code 5 -> 9 bytes
        {"length above distance", decodeKQZR2, concat({{0x25, 0x08}, lit8, {0x55, 0x00}, zeros(5)}), 17,
         kKQZRBadDistance, {}},
        {"reference past the announced size", decodeKQZR2, concat({{0x25, 0x08}, lit8, {0x91, 0x00}, zeros(5)}), 11,
         kKQZROutputOverrun, {}},
        // kind-3 reference (distance 8, length 5) whose last field byte carries
        // the 3 lowest bits (5) of the next reference's distance 13
        {"kind-3 carry", decodeKQZR2, concat({{0x25, 0x08}, lit8, {0xB1, 0x00, 0x00, 0xA0, 0x51, 0x00}, zeros(5)}),
         18, 18, bytesOf("abcdefghabcdeabcde")},
        // long literal: count 16 + LEB128 4
        {"long literal", decodeKQZR2, concat({{0x25, 0x00, 0x04}, bytesOf("0123456789abcdefghij")}), 20, 20,
         bytesOf("0123456789abcdefghij")},
        // two-byte LEB128 count: 16 + 0x80
        {"long literal, 2-byte count", decodeKQZR2, concat({{0x25, 0x00, 0x80, 0x01}, Bytes(144, 0x41)}), 144, 144,
         Bytes(144, 0x41)},
        // reference with a length byte: 20 + 2 = 22 bytes at distance 24
        {"long reference", decodeKQZR2,
         concat({{0x25, 0x00, 0x08}, bytesOf("abcdefghijklmnopqrstuvwx"), {0x90, 0x01, 0x02}, zeros(6)}), 46, 46,
         concat({bytesOf("abcdefghijklmnopqrstuvwx"), bytesOf("abcdefghijklmnopqrstuv")})},
        {"format 1 literal block", decodeKQZR1, {0x15, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00}, 3, 3, bytesOf("abc")},
        {"format 1 stream below 7 bytes", decodeKQZR1, {0x15, 0x03, 0x61, 0x62, 0x63, 0x00}, 3, kKQZRStreamShort, {}},
        // literal 41 sets the carry to 1: distance 1, length 8 repeats the byte
        {"format 1 overlapping reference", decodeKQZR1, {0x15, 0x41, 0x61, 0x14, 0x00, 0, 0, 0, 0}, 9, 9,
         Bytes(9, 0x61)},
        // kind-3 reference: distance field << 2 = 4, length 5 (overlapping);
        // its token's bits 6-7 become the next carry, so the kind-1 reference
        // that follows has distance 1
        {"format 1 kind-3 carry", decodeKQZR1,
         concat({{0x15, 0x04}, bytesOf("abcd"), {0x71, 0x01, 0x00, 0x00, 0x11, 0x00}, zeros(5)}), 14, 14,
         bytesOf("abcdabcdaaaaaa")},
        {"format 1 reference beyond output", decodeKQZR1, {0x15, 0x81, 0x61, 0x14, 0x00, 0, 0, 0, 0}, 9,
         kKQZRBadDistance, {}},
        {"format 1 long literal", decodeKQZR1, concat({{0x15, 0x00, 0x01}, Bytes(17, 0x42), zeros(5)}), 17, 17,
         Bytes(17, 0x42)},
        {"format 1 longest literal count", decodeKQZR1, concat({{0x15, 0x00, 0xFF, 0xFF}, Bytes(526, 0x43), zeros(5)}),
         526, 526, Bytes(526, 0x43)},
    };
    for (const DecodeCase& c : cases) {
        Bytes out;
        EXPECT_EQ(runDecoder(c.decoder, c.stream, c.size, &out), c.result) << c.name;
        if (c.result >= 0) {
            EXPECT_EQ(out, c.output) << c.name;
        }
    }
}

TEST(KQZRDecoder, BlockChecks) {
    const Bytes abc = {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
    std::uint8_t out[8];
    struct {
        const char* name;
        Bytes stream;
        std::uint32_t packed;
        std::uint32_t size;
        int result;
    } cases[] = {
        {"empty data", {0}, 0, 0, 0},
        {"packed 0, size 5", {0}, 0, 5, kKQZRBadSizes},
        {"size 0, packed 8", abc, 8, 0, kKQZRBadSizes},
        {"packed 2^31", abc, 0x80000000u, 3, kKQZRBadSizes},
        {"size 2^31", abc, 8, 0x80000000u, kKQZRBadSizes},
        {"format 3", {0x35, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}, 8, 3, kKQZRBadFormat},
        {"format 0", {0x05, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}, 8, 3, kKQZRBadFormat},
        {"format 2", abc, 8, 3, 3},
        {"format 1", {0x15, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00}, 7, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeKQZRBlock(c.stream.data(), out, c.packed, c.size), c.result) << c.name;
    }
}

// Random and mutated streams must never make a decoder touch memory outside
// its two buffers (the sanitizer build turns any such access into a failure).
TEST(KQZRDecoder, ArbitraryInputStaysInBounds) {
    std::mt19937 rng(1234);
    auto byte = [&] { return std::uint8_t(rng()); };

    // Valid streams to mutate: encodings of structured data, with their sizes.
    std::vector<std::pair<Bytes, std::int32_t>> seeds;
    for (std::size_t n : {20u, 90u, 700u, 5000u}) {
        Bytes data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = std::uint8_t((i % 37 < 20) ? i % 7 : rng() % 4);
        Bytes packed(kqzrEncodeBound(std::uint32_t(n)));
        packed.resize(encodeKQZR(data.data(), std::uint32_t(n), packed.data()));
        seeds.emplace_back(packed, std::int32_t(n));
    }

    int counts[7] = {};
    for (int iter = 0; iter < 4000; ++iter) {
        Bytes stream;
        std::int32_t size = std::int32_t(rng() % 6000);
        if (iter % 2 == 0) {
            stream.resize(rng() % 200);
            for (auto& b : stream) b = byte();
            // Bias toward literal tokens and small distances, which reach deeper.
            for (auto& b : stream)
                if (rng() % 3 == 0) b &= 0x3F;
            size = std::int32_t(rng() % 400);
        } else {
            const auto& seed = seeds[rng() % seeds.size()];
            stream = seed.first;
            if (rng() % 4 != 0) size = seed.second + std::int32_t(rng() % 3) - 1;
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits && !stream.empty(); ++e) {
                switch (rng() % 3) {
                case 0: stream[rng() % stream.size()] = byte(); break;
                case 1: stream.resize(rng() % stream.size()); break;
                default: stream[rng() % stream.size()] ^= std::uint8_t(1u << (rng() % 8)); break;
                }
            }
        }
        if (!stream.empty()) stream[0] = std::uint8_t((iter % 4 < 2 ? 0x20 : 0x10) | (rng() % 16));
        const Decoder decoder = (stream.empty() || stream[0] >> 4 == 2) ? decodeKQZR2 : decodeKQZR1;
        const int result = runDecoder(decoder, stream, size);
        ASSERT_TRUE(result == size || (result <= -2 && result >= -5)) << "iteration " << iter;
        ++counts[result == size ? 0 : -result];
    }
    // The inputs reach every outcome, success included.
    for (int code : {0, 2, 3, 4, 5}) EXPECT_GT(counts[code], 0) << "code " << code;
}

namespace {

// A block with the given fields; the check value is right unless check is set.
Bytes block(std::uint32_t id, std::uint32_t size, std::uint32_t packed, const Bytes& stream,
            const std::uint32_t* check = nullptr) {
    Bytes b = concat({streamtest::le32(id), streamtest::le32(size), streamtest::le32(packed)});
    b = concat({b, streamtest::le32(check ? *check : std::uint32_t(adler32(1, b.data() + 4, 8))), stream});
    return b;
}

std::string readMessage(CInputStream& reader, std::uint32_t id, Bytes* out = nullptr) {
    CByteBuffer data;
    CError* error = reader.readCompressedDataKQZR(data, id);
    if (out) *out = Bytes(data.data(), data.data() + data.size());
    return streamtest::takeMessage(error);
}

std::uint64_t positionOf(CMemoryReader& reader) {
    std::uint64_t position = 0;
    CError::destroy(reader.getPosition(&position));
    return position;
}

}  // namespace

TEST(KQZRDecoder, BlockReaderFailures) {
    const Bytes abc = {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
    const std::uint32_t wrongCheck = 12345;
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"identifier", block(9, 3, 8, abc),
         "Invalid ID encountered when reading compressed data (expected 0, read 9)."},
        {"check value", block(0, 3, 8, abc, &wrongCheck),
         "Invalid CRC encountered when reading compressed data (expected 12345, read 4194316)."},
        {"packed 0, size 5", block(0, 5, 0, {}), "Invalid uncompressed data (expected 5 bytes, read -1)."},
        {"format 3", block(0, 3, 8, {0x35, 0x03, 0x61, 0x62, 0x63, 0, 0, 0}),
         "Invalid uncompressed data (expected 3 bytes, read -6)."},
        {"size 4", block(0, 4, 8, abc), "Invalid uncompressed data (expected 4 bytes, read -5)."},
        {"packed size beyond the data", block(0, 3, 9, abc),
         "Compressed data cut short (packed size 9, 8 bytes left)."},
        {"huge packed size", block(0, 3, 0x7FFFFFFF, abc),
         "Compressed data cut short (packed size 2147483647, 8 bytes left)."},
        // A token of 4 bytes makes at most 540 bytes (a kind-1 reference with
        // both length bytes and minimum length 15), so 8 packed bytes hold at
        // most 1080.
        {"most that 8 packed bytes can hold", block(0, 1080, 8, abc),
         "Invalid uncompressed data (expected 1080 bytes, read -5)."},
        {"one byte more", block(0, 1081, 8, abc),
         "Uncompressed size 1081 is more than 8 packed bytes can hold."},
        {"about 2 GB announced", block(0, 0x7FFFFFFF, 8, abc),
         "Uncompressed size 2147483647 is more than 8 packed bytes can hold."},
    };
    for (const auto& c : cases) {
        // Copied packed bytes and packed bytes used in place.
        CMemoryReader copied(c.bytes.data(), std::int32_t(c.bytes.size()));
        EXPECT_EQ(readMessage(copied, 0), c.message) << c.name;
        CMemoryReaderStatic inPlace(c.bytes.data(), std::int32_t(c.bytes.size()));
        EXPECT_EQ(readMessage(inPlace, 0), c.message) << c.name << ", in place";
    }

    // Every changed size byte fails the check before any decoding.
    for (int i = 4; i < 12; ++i) {
        Bytes b = block(0, 3, 8, abc);
        b[std::size_t(i)] ^= 0x01;
        CMemoryReaderStatic reader(b.data(), std::int32_t(b.size()));
        EXPECT_EQ(readMessage(reader, 0).rfind("Invalid CRC encountered", 0), 0u) << "byte " << i;
    }

    // A source that cannot tell its size: the missing packed bytes show up as
    // its read failure, without a buffer of the announced size.
    streamtest::PlainSource plain(block(0, 3, 0x7FFFFFFF, abc));
    EXPECT_EQ(readMessage(plain, 0), "Source ended.");
    streamtest::PlainSource tooLarge(block(0, 0x7FFFFFFF, 8, abc));
    EXPECT_EQ(readMessage(tooLarge, 0), "Uncompressed size 2147483647 is more than 8 packed bytes can hold.");
}

TEST(KQZRDecoder, BlockReaderPositions) {
    const Bytes abc = {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
    const Bytes bytes = concat({block(0, 3, 8, abc), block(0, 0, 0, {}), bytesOf("END")});

    for (bool inPlace : {false, true}) {
        CMemoryReader copied(bytes.data(), std::int32_t(bytes.size()));
        CMemoryReaderStatic resource(bytes.data(), std::int32_t(bytes.size()));
        CMemoryReader& reader = inPlace ? static_cast<CMemoryReader&>(resource) : copied;
        Bytes out;
        EXPECT_EQ(readMessage(reader, 0, &out), "<no error>");
        EXPECT_EQ(out, bytesOf("abc"));
        EXPECT_EQ(positionOf(reader), 24u);
        EXPECT_EQ(readMessage(reader, 0, &out), "<no error>");
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(positionOf(reader), 40u);
    }

    // Decoding in place fails without moving the reader past the block.
    const Bytes bad = block(0, 4, 8, abc);
    CMemoryReaderStatic resource(bad.data(), std::int32_t(bad.size()));
    EXPECT_EQ(readMessage(resource, 0), "Invalid uncompressed data (expected 4 bytes, read -5).");
    EXPECT_EQ(positionOf(resource), 16u);

    // Through a source without position or size, too.
    streamtest::PlainSource plain(bytes);
    Bytes out;
    EXPECT_EQ(readMessage(plain, 0, &out), "<no error>");
    EXPECT_EQ(out, bytesOf("abc"));
    EXPECT_EQ(plain.position(), 24u);
}
