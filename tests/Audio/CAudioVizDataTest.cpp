/*
 * Tests that audio visualisation records serialise and read back as little-endian frames. Each
 * frame is a type word, a payload-size word and the payload that save writes. Helpers build these
 * bytes either through save or by hand, so that malformed frames can be crafted. The tests cover
 * the exact meter layout, round trips and clones of four kinds, inline storage of spectrum values,
 * skipping of unknown kinds, and rejection of bad frames. readNew runs over a memory reader, and
 * the caller's record pointer is checked for being replaced, set to null or left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "VizTestSupport.h"

using viztest::bytesOf;

namespace {

using Bytes = std::vector<std::uint8_t>;

void putU32(Bytes& bytes, std::uint32_t value) {
    // Least significant byte first, so 40 is written as 0x28 00 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}
void putF64(Bytes& bytes, double value) {
    std::uint64_t bits;
    // memcpy takes the double's raw bit pattern, which is then written little-endian like a u32.
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(std::uint8_t(bits >> (8 * i)));
}

// The framed record as the collector writes it: type, payload size, payload.
Bytes frame(const CAudioVizData& record) {
    CWriteSeqBuffer payload;
    // save writes only the payload; the type and size header is added here around it.
    CError* error = record.save(payload);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    Bytes bytes;
    putU32(bytes, record.type);
    putU32(bytes, payload.getSize());
    const Bytes data = bytesOf(payload);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// readNew over bytes; returns the error's presence and how many bytes were
// consumed.
struct ReadResult {
    bool failed;
    std::uint64_t consumed;
};
ReadResult readBack(const Bytes& bytes, CAudioVizData*& record) {
    // The reader takes the length as int32, so buffers must stay below 2^31 bytes.
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    CError* error = CAudioVizData::readNew(reader, record);
    ReadResult result{error != nullptr, 0};
    CError::destroy(error);
    // The reader position is taken whether or not readNew failed, so the tests can see how far a
    // skip or failure read.
    reader.getPosition(&result.consumed);
    return result;
}

// The common part of a payload.
Bytes commonPart(std::uint32_t channel, std::uint32_t group, std::uint32_t element, double time, std::int32_t slot) {
    // The common part is 24 bytes: three u32 fields, the f64 time and the slot as a u32, so a slot
    // of -1 becomes 0xFFFFFFFF.
    Bytes bytes;
    putU32(bytes, channel);
    putU32(bytes, group);
    putU32(bytes, element);
    putF64(bytes, time);
    putU32(bytes, std::uint32_t(slot));
    return bytes;
}

// Unlike frame, any payload can be wrapped here, including ones save would never write.
Bytes framed(std::uint32_t type, const Bytes& payload) {
    Bytes bytes;
    putU32(bytes, type);
    putU32(bytes, std::uint32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

}  // namespace

// A meter frame has type 0 and a payload of 40 bytes: the 24-byte common part plus level and peak.
// Group and element default to 0 and slot to -1, which gives 8 + 40 = 48 bytes in all.
TEST(CAudioVizDataTest, MeterRecordSerialisesTo48Bytes) {
    CAudioVizDataMeter meter;
    meter.channel = 1;
    meter.timeStamp = 2.5;
    meter.level = 0.5;
    meter.peak = 0.75;
    Bytes expected;
    putU32(expected, 0);
    putU32(expected, 40);
    const Bytes common = commonPart(1, 0, 0, 2.5, -1);
    expected.insert(expected.end(), common.begin(), common.end());
    putF64(expected, 0.5);
    putF64(expected, 0.75);
    EXPECT_EQ(frame(meter), expected);
}

TEST(CAudioVizDataTest, EveryKindRoundTripsAndCopies) {
    auto* meter = new CAudioVizDataMeter();
    meter->level = 0.125;
    meter->peak = 0.25;
    auto* info = new CAudioVizDataInfo();
    // The escaped bytes make the text 7 UTF-8 bytes long, which is the 7 in the info payload size
    // below.
    info->text = CString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e");
    info->number = 77;
    auto* spectrum = new CAudioVizDataSpectrum();
    for (int i = 0; i < 9; ++i) spectrum->values.add(i * 0.5);
    spectrum->extraReal1 = 1.5;
    spectrum->extraCount1 = 2;
    spectrum->extraCount2 = 3;
    spectrum->extraReal2 = 4.5;
    spectrum->extraCount3 = 5;
    auto* scope = new CAudioVizDataVScope();
    scope->gridSizes.add(2);
    scope->gridSizes.add(3);
    // The 2 and 3 grids take 2*2 + 3*3 = 13 cells, and gridStarts points into cells, as checked at
    // the end of the test.
    scope->setupLayout(true);
    for (int i = 0; i < scope->cells.count(); ++i) scope->cells[i] = std::uint32_t(100 + i);

    CAudioVizData* records[] = {meter, info, spectrum, scope};
    // Info is the common part, a word, 7 text bytes and the number. Spectrum is 24 common bytes
    // plus 32 fixed bytes plus 9 doubles. Scope is 32 bytes plus 13 cell words plus the 2
    // grid-size words.
    const std::uint32_t payloadSizes[] = {40, 24 + 4 + 7 + 4, 56 + 8 * 9, 32 + 4 * 13 + 4 * 2};
    for (int k = 0; k < 4; ++k) {
        CAudioVizData* original = records[k];
        original->channel = 3;
        original->group = 2;
        original->element = 1;
        original->timeStamp = 9.75;
        original->slot = 5;
        const Bytes bytes = frame(*original);
        EXPECT_EQ(bytes.size(), 8u + payloadSizes[k]) << "kind " << original->type;

        // A non-null pointer is passed in, so the test can show that readNew replaces it with a
        // new record.
        CAudioVizData* previous = new CAudioVizDataMeter();
        CAudioVizData* loaded = previous;
        ReadResult result = readBack(bytes, loaded);
        ASSERT_FALSE(result.failed) << "kind " << original->type;
        EXPECT_EQ(result.consumed, bytes.size());
        ASSERT_NE(loaded, previous);
        EXPECT_EQ(loaded->type, original->type);
        EXPECT_EQ(loaded->refCount, 1);
        // Loaded and copied records serialise exactly like the original.
        EXPECT_EQ(frame(*loaded), bytes);
        // With the original held twice, the clone still starts at refCount 1, so clone does not
        // copy the count.
        original->addRef();
        CAudioVizData* copy = original->clone();
        EXPECT_EQ(copy->refCount, 1);
        EXPECT_EQ(frame(*copy), bytes);
        copy->release();
        loaded->release();
        original->release();  // the reference added above
        EXPECT_EQ(original->refCount, 1);
    }
    // The clone's gridStarts must point into its own cells: the second grid starts at cell 4,
    // after the 2*2 first grid, where 100 + 4 was stored.
    auto* loadedScope = static_cast<CAudioVizDataVScope*>(scope->clone());
    EXPECT_EQ(loadedScope->cells.count(), 13);
    ASSERT_EQ(loadedScope->gridStarts.count(), 2);
    EXPECT_EQ(loadedScope->gridStarts[0], loadedScope->cells.data());
    EXPECT_EQ(loadedScope->gridStarts[1], loadedScope->cells.data() + 4);
    EXPECT_EQ(*loadedScope->gridStarts[1], 104u);
    loadedScope->release();
    for (CAudioVizData* record : records) record->release();
}

TEST(CAudioVizDataTest, SpectrumValuesStayInlineUpToEight) {
    // Reading back 8 values keeps them in inline storage, while 9 values move to separate storage.
    for (int n : {8, 9}) {
        CAudioVizDataSpectrum spectrum;
        for (int i = 0; i < n; ++i) spectrum.values.add(double(i));
        CAudioVizData* loaded = nullptr;
        ASSERT_FALSE(readBack(frame(spectrum), loaded).failed);
        auto* back = static_cast<CAudioVizDataSpectrum*>(loaded);
        EXPECT_EQ(back->values.count(), n);
        EXPECT_EQ(back->values.storage().isInline(), n == 8);
        loaded->release();
    }
}

TEST(CAudioVizDataTest, UnknownKindsAreSkippedAndClearTheRecord) {
    for (std::uint32_t type : {2u, 7u}) {
        // Types 2 and 7 are not read. The 8 header bytes plus the 12 payload bytes, 20 in all, are
        // skipped, and the record comes back null with no error.
        Bytes bytes = framed(type, Bytes(12, 0xAB));
        putU32(bytes, 0xDEADBEEF);  // what follows stays unread
        CAudioVizData* record = new CAudioVizDataMeter();
        ReadResult result = readBack(bytes, record);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, 20u);
        EXPECT_EQ(record, nullptr);
    }
}

TEST(CAudioVizDataTest, MalformedRecordsFailWithoutTouchingTheCallersRecord) {
    // Every case must fail and leave the caller's pointer at its previous record.
    const Bytes common = commonPart(0, 0, 0, 0.0, -1);
    auto with = [&](std::initializer_list<std::uint32_t> words) {
        Bytes payload = common;
        for (std::uint32_t word : words) putU32(payload, word);
        return payload;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // A meter frame that declares only the 24 common bytes, 16 short of the 40 a meter needs.
    Bytes truncatedMeter = framed(0, common);
    Bytes hugeSize;
    putU32(hugeSize, 0);
    putU32(hugeSize, 0xFFFFFFF0u);
    hugeSize.insert(hugeSize.end(), common.begin(), common.end());
    // A meter payload that claims fewer bytes than a meter has: the record
    // may not read beyond its payload even though the stream goes on.
    Bytes shortPayload = framed(0, common);
    // The 16 trailing bytes lie outside the declared 24-byte payload, so they must not be read as
    // the readings.
    putF64(shortPayload, 0.5);
    putF64(shortPayload, 0.5);
    // Scope payloads are a cell count, the cells, a grid count and the grid sizes. 0x20000000
    // doubles or 0x40000000 words would be 2^32 bytes, which does not fit in 32 bits. Four cells
    // cannot hold grids of sizes 2 and 1 (4 + 1 = 5). 0xFFFFFFFF as a grid size reads as -1. Three
    // bytes cannot hold even the type word.
    const Case cases[] = {
        {"meter without readings", truncatedMeter},
        {"payload size beyond the data", hugeSize},
        {"payload shorter than the fields", shortPayload},
        {"spectrum count beyond the payload", framed(3, with({0x20000000u}))},
        {"spectrum count of 2^32-1", framed(3, with({0xFFFFFFFFu}))},
        {"scope cell count beyond the payload", framed(4, with({1000u, 1u}))},
        {"scope grid count beyond the payload", framed(4, with({0u, 0x40000000u}))},
        {"scope grids need more cells", framed(4, with({4u, 0, 0, 0, 0, 2u, 2u, 1u}))},
        {"negative grid size", framed(4, with({0u, 1u, 0xFFFFFFFFu}))},
        {"info text beyond the payload", framed(1, with({5000u}))},
        {"header only", Bytes{0, 0, 0}},
    };
    for (const Case& c : cases) {
        CAudioVizData* previous = new CAudioVizDataMeter();
        CAudioVizData* record = previous;
        EXPECT_TRUE(readBack(c.bytes, record).failed) << c.what;
        EXPECT_EQ(record, previous) << c.what;
        previous->release();
    }
    // The bound is the grid area: sizes 2 and 1 fit exactly 5 cells.
    CAudioVizData* record = nullptr;
    // Five cells exactly fill grids of sizes 2 and 1, so the read succeeds and the second grid
    // starts at cell 4.
    EXPECT_FALSE(readBack(framed(4, with({5u, 0, 0, 0, 0, 0, 2u, 2u, 1u})), record).failed);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(static_cast<CAudioVizDataVScope*>(record)->gridStarts[1],
              static_cast<CAudioVizDataVScope*>(record)->cells.data() + 4);
    record->release();
}
