#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "AudioParamTestSupport.h"
#include "Core/CFileWriter.h"
#include "Core/CResourceMap.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"

using namespace paramtest;

namespace {

Bytes savePreset(const CAudioPreset& p) {
    return capture([&](COutputStream& o) { return p.save(o); });
}

CByteBuffer buf(const std::string& s) { return CByteBuffer(s.data(), std::uint32_t(s.size())); }

// Writes one compressed chunk holding bytes to a file.
void writeChunkFile(const std::string& path, const Bytes& bytes, std::uint32_t id) {
    CFileWriter writer;
    ASSERT_EQ(takeMessage(writer.open(path.c_str(), false)), "<no error>");
    ASSERT_EQ(takeMessage(writer.writeCompressedData(CByteBuffer(bytes.data(), std::uint32_t(bytes.size())), id)),
              "<no error>");
}

}  // namespace

TEST(CAudioPreset, EmptyPresetIsNameAndZeroCount) {
    CAudioPreset p;
    p.name = "Init";
    const Bytes bytes = savePreset(p);
    EXPECT_EQ(bytes, cat({str("Init"), u32s({0})}));
    CAudioPreset loaded;
    loaded.entries["old"] = buf("x");
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(text(loaded.name), "Init");
    EXPECT_TRUE(loaded.entries.isEmpty());
}

TEST(CAudioPreset, EntriesAreWrittenInKeyOrderAndRoundTrip) {
    CAudioPreset p;
    p.name = "reg:Wide";
    p.entries["modChorus.wetcut"] = buf("\x01\x02\x03");
    p.entries["bypass-enable"] = buf("");
    p.entries["modChorus.depth"] = buf("d");
    const Bytes bytes = savePreset(p);
    EXPECT_EQ(bytes, cat({str("reg:Wide"), u32s({3}), str("bypass-enable"), u32s({0}), str("modChorus.depth"),
                          str("d"), str("modChorus.wetcut"), str("\x01\x02\x03")}));

    CAudioPreset loaded;
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(loaded.entries.count(), 3);
    EXPECT_EQ(loaded.entries.findValue("bypass-enable")->size(), 0u);
    EXPECT_EQ(savePreset(loaded), bytes);

    CAudioPreset copy(loaded);
    copy.entries["modChorus.depth"] = buf("changed");
    EXPECT_EQ(savePreset(loaded), bytes);
}

TEST(CAudioPreset, RepeatedKeyKeepsItsLastBytes) {
    Reader reader(cat({str("p"), u32s({2}), str("k"), str("first"), str("k"), str("second")}));
    CAudioPreset p;
    ASSERT_EQ(takeMessage(p.load(reader)), "<no error>");
    EXPECT_EQ(p.entries.count(), 1);
    EXPECT_EQ(*p.entries.findValue("k"), buf("second"));
}

TEST(CAudioPreset, NegativeCountGivesNoEntriesAndReadsNoFurther) {
    Reader reader(cat({str("p"), u32s({0x80000001u}), str("k"), str("v")}));
    CAudioPreset p;
    p.entries["old"] = buf("x");
    ASSERT_EQ(takeMessage(p.load(reader)), "<no error>");
    EXPECT_TRUE(p.entries.isEmpty());
    EXPECT_EQ(reader.position(), 9u);
}

TEST(CAudioPreset, FailedLoadLeavesThePresetAsItWas) {
    CAudioPreset p;
    p.name = "keep";
    p.entries["a"] = buf("1");
    const Bytes before = savePreset(p);
    const Bytes full = cat({str("new"), u32s({2}), str("b"), str("2"), str("ckey"), str("3")});
    const Bytes cases[] = {
        Bytes(full.begin(), full.end() - 7),                  // cut short
        cat({str("new"), u32s({1000}), str("b"), str("2")}),  // more entries than the data holds
        cat({str("new"), u32s({1}), u32s({70000, 0})}),       // a key too long
    };
    const char* messages[] = {"Premature end of memory resource while reading (pos 25, count 4, size 27).",
                              "Entry count 1000 exceeds the data.", "String length 70000 too long in readString()."};
    for (int i = 0; i < 3; ++i) {
        Reader reader(cases[i]);
        EXPECT_EQ(takeMessage(p.load(reader)), messages[i]);
        EXPECT_EQ(savePreset(p), before);
    }
}

TEST(CAudioPreset, PresetFilesAreOneAprsChunk) {
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    CAudioPreset p;
    p.name = "File";
    p.entries["modOutGain.gain"] = buf("gain-bytes");

    // The writer's way: record into a write buffer, then one compressed chunk.
    CWriteSeqBuffer record;
    ASSERT_EQ(takeMessage(p.save(record)), "<no error>");
    CByteBuffer flat;
    record.getData(flat);
    const std::string path = folder.file("p.cpf");
    writeChunkFile(path, Bytes(flat.data(), flat.data() + flat.size()), CAudioPreset::kChunkId);
    EXPECT_EQ(filetest::readFile(path).substr(0, 4), "aprs");

    CAudioPreset loaded;
    ASSERT_EQ(takeMessage(loaded.loadFile(path.c_str())), "<no error>");
    EXPECT_EQ(savePreset(loaded), savePreset(p));

    CAudioPresetBank bank;
    EXPECT_EQ(takeMessage(bank.loadFile(path.c_str())),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    EXPECT_NE(takeMessage(loaded.loadFile(folder.file("missing.cpf").c_str())), "<no error>");
    EXPECT_EQ(text(loaded.name), "File");
}

TEST(CAudioPreset, EmbeddedResourceComesBeforeAFile) {
    CAudioPreset p;
    p.name = "Embedded";
    CWriteSeqBuffer chunk;
    CWriteSeqBuffer record;
    ASSERT_EQ(takeMessage(p.save(record)), "<no error>");
    CByteBuffer flat;
    record.getData(flat);
    ASSERT_EQ(takeMessage(chunk.writeCompressedData(flat, CAudioPreset::kChunkId)), "<no error>");
    CByteBuffer resource;
    chunk.getData(resource);
    CResourceMap::registerResource("TestPreset.cpf", resource.data(), resource.size());
    CAudioPreset loaded;
    EXPECT_EQ(takeMessage(loaded.loadFile("TestPreset.cpf")), "<no error>");
    CResourceMap::unregisterResource("TestPreset.cpf");
    EXPECT_EQ(text(loaded.name), "Embedded");
}
