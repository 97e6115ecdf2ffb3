/*
 * Covers CAudioPreset: its record (a name, an entry count, then key and byte pairs), load
 * replacing all entries or leaving the preset untouched on error, preset files made of one
 * compressed chunk, embedded resources found by name, and isApplicable deciding whether a preset's
 * routing entries need mid-side or sidechain use. Entries map parameter keys to the raw bytes a
 * parameter saved. The applicability cases build those bytes with floatEntry so that the stored
 * values decide the result.
 */
#include <string>
#include <utility>
#include <vector>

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

// The length comes from size(), so embedded and zero bytes in the string are kept.
CByteBuffer buf(const std::string& s) { return CByteBuffer(s.data(), std::uint32_t(s.size())); }

// Writes one compressed chunk holding bytes to a file.
void writeChunkFile(const std::string& path, const Bytes& bytes, std::uint32_t id) {
    // The ASSERTs here return only from this helper, not from the calling test.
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
    // A stale entry, so the test shows that load clears entries not in the record.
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
    // Keys come out in sorted order regardless of insertion, and the empty value is written as a
    // length word of 0.
    EXPECT_EQ(bytes, cat({str("reg:Wide"), u32s({3}), str("bypass-enable"), u32s({0}), str("modChorus.depth"),
                          str("d"), str("modChorus.wetcut"), str("\x01\x02\x03")}));

    CAudioPreset loaded;
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(loaded.entries.count(), 3);
    EXPECT_EQ(loaded.entries.findValue("bypass-enable")->size(), 0u);
    EXPECT_EQ(savePreset(loaded), bytes);

    CAudioPreset copy(loaded);
    // Changing the copy leaves the original's bytes as they were, so copying does not share
    // entries.
    copy.entries["modChorus.depth"] = buf("changed");
    EXPECT_EQ(savePreset(loaded), bytes);
}

TEST(CAudioPreset, RepeatedKeyKeepsItsLastBytes) {
    Reader reader(cat({str("p"), u32s({2}), str("k"), str("first"), str("k"), str("second")}));
    CAudioPreset p;
    ASSERT_EQ(takeMessage(p.load(reader)), "<no error>");
    // Both pairs are read; the second "k" replaces the first instead of adding an entry.
    EXPECT_EQ(p.entries.count(), 1);
    EXPECT_EQ(*p.entries.findValue("k"), buf("second"));
}

TEST(CAudioPreset, NegativeCountGivesNoEntriesAndReadsNoFurther) {
    Reader reader(cat({str("p"), u32s({0x80000001u}), str("k"), str("v")}));
    CAudioPreset p;
    p.entries["old"] = buf("x");
    // 0x80000001 reads as a negative count: no entries, and the existing entry is cleared.
    ASSERT_EQ(takeMessage(p.load(reader)), "<no error>");
    EXPECT_TRUE(p.entries.isEmpty());
    // str("p") and the count word end at byte 9; the key and value after them are left unread.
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
    // Each case fails with its own message, and the preset still saves as "keep" with entry "a".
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
    // The file starts with the chunk id written by writeChunkFile.
    EXPECT_EQ(filetest::readFile(path).substr(0, 4), "aprs");

    CAudioPreset loaded;
    ASSERT_EQ(takeMessage(loaded.loadFile(path.c_str())), "<no error>");
    EXPECT_EQ(savePreset(loaded), savePreset(p));

    CAudioPresetBank bank;
    // A bank load refuses a preset file because the chunk id differs.
    EXPECT_EQ(takeMessage(bank.loadFile(path.c_str())),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    EXPECT_NE(takeMessage(loaded.loadFile(folder.file("missing.cpf").c_str())), "<no error>");
    // Loading a missing file fails and leaves the name from the earlier load.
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
    // The resource holds the chunk bytes a file would hold, registered under a file name.
    CResourceMap::registerResource("TestPreset.cpf", resource.data(), resource.size());
    CAudioPreset loaded;
    // loadFile finds the registered resource by name; no such file exists on disk.
    EXPECT_EQ(takeMessage(loaded.loadFile("TestPreset.cpf")), "<no error>");
    CResourceMap::unregisterResource("TestPreset.cpf");
    EXPECT_EQ(text(loaded.name), "Embedded");
}

namespace {

// An entry as a parameter saves it: description name, then a float storage
// record whose group 0 holds the given one-value elements (plus a group 1).
CByteBuffer floatEntry(const std::string& name, std::initializer_list<double> group0) {
    Bytes record = cat({str(name), u32s({1, 1, 0, 2, std::uint32_t(group0.size())})});
    for (double v : group0) record = cat({record, f64(v)});
    record = cat({record, u32s({1}), f64(5.0)});
    return CByteBuffer(record.data(), std::uint32_t(record.size()));
}

}  // namespace

TEST(CAudioPreset, ApplicabilityFollowsMidSideAndSidechainUse) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, CByteBuffer>> entries;
        bool plain, midSideOnly, sidechainOnly;  // both configured: always true
    };
    // A record marked as text; the comment in the case table says such items are not read, so this
    // entry counts as unused.
    const CByteBuffer text = [] {
        Bytes b = cat({str("audio.ms-pairs"), u32s({1, 1, 1})});  // text items: not read
        return CByteBuffer(b.data(), std::uint32_t(b.size()));
    }();
    const Case cases[] = {
        {"no routing entries", {{"modChorus.freq", floatEntry("audio.freq", {3.0})}}, true, true, true},
        {"ms-pairs all zero", {{"ms-pairs", floatEntry("audio.ms-pairs", {0.0, 0.4, -0.4})}}, true, true, true},
        {"ms-pairs one pair", {{"ms-pairs", floatEntry("audio.ms-pairs", {0.0, 0.5})}}, false, true, false},
        {"identity sidechain", {{"sidechain", floatEntry("audio.sidechain", {0.0, 1.0, 2.0})}}, true, true, true},
        {"swapped sidechain", {{"sidechain", floatEntry("audio.sidechain", {0.0, 2.0, 1.0})}}, false, false, true},
        {"sidechain-mute set", {{"sidechain-mute", floatEntry("audio.sidechain-mute", {0.0, 1.0})}}, false, false,
         true},
        {"both used",
         {{"ms-pairs", floatEntry("audio.ms-pairs", {1.0})}, {"sidechain", floatEntry("audio.sidechain", {1.0})}},
         false, false, false},
        {"unreadable entries count as unused",
         {{"ms-pairs", buf("\x03")}, {"sidechain", floatEntry("audio.sidechain", {})}, {"sidechain-mute", text}},
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset preset;
        for (const auto& entry : c.entries) preset.entries[CString(entry.first.c_str())] = entry.second;
        EXPECT_EQ(CAudioPreset::isApplicable(preset.entries, false, false), c.plain);
        EXPECT_EQ(CAudioPreset::isApplicable(preset.entries, true, false), c.midSideOnly);
        EXPECT_EQ(CAudioPreset::isApplicable(preset.entries, false, true), c.sidechainOnly);
        // With both mid-side and sidechain configured, every preset applies.
        EXPECT_TRUE(CAudioPreset::isApplicable(preset.entries, true, true));
    }
}
