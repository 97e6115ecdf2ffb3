/*
 * Covers CAudioPresetBank: its record (the bank name, a preset count, then each preset's own
 * record in order), load reusing existing preset objects, rejecting bad data without touching the
 * bank, case-insensitive sorting into a target bank, and bank files made of one compressed chunk.
 * makeBank gives every preset one "value" entry holding its own name, so each preset's bytes
 * differ.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioPresetBank.h"
#include "AudioParamTestSupport.h"
#include "Core/CFileWriter.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"

using namespace paramtest;

namespace {

Bytes saveBank(const CAudioPresetBank& b) {
    return capture([&](COutputStream& o) { return b.save(o); });
}

CAudioPresetBank makeBank(const std::string& name, const std::vector<std::string>& presetNames) {
    CAudioPresetBank bank;
    bank.name = name.c_str();
    for (const std::string& n : presetNames) {
        CAudioPreset* p = bank.presets.addNew();
        p->name = n.c_str();
        // The entry's bytes are the preset name, so a preset that lands in the wrong place changes
        // the saved bytes.
        p->entries[CString("value")] = CByteBuffer(n.data(), std::uint32_t(n.size()));
    }
    return bank;
}

std::vector<std::string> namesOf(const CAudioPresetBank& bank) {
    std::vector<std::string> out;
    for (const CAudioPreset* p : bank.presets) out.push_back(text(p->name));
    return out;
}

}  // namespace

TEST(CAudioPresetBank, RecordIsNameCountAndPresetsInOrder) {
    CAudioPresetBank bank = makeBank("Bank", {"one", "two"});
    const Bytes bytes = saveBank(bank);
    EXPECT_EQ(bytes, cat({str("Bank"), u32s({2}), str("one"), u32s({1}), str("value"), str("one"), str("two"),
                          u32s({1}), str("value"), str("two")}));
    CAudioPresetBank loaded;
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    // Saving the loaded bank again gives identical bytes, so load keeps the preset order and every
    // entry.
    EXPECT_EQ(saveBank(loaded), bytes);
}

TEST(CAudioPresetBank, LoadReusesPresetsDeletesSurplusAndAppends) {
    const Bytes small = saveBank(makeBank("S", {"x"}));
    const Bytes large = saveBank(makeBank("L", {"a", "b", "c"}));
    CAudioPresetBank bank = makeBank("old", {"1", "2"});
    CAudioPreset* first = bank.presets.at(0);
    Reader r1(large);
    ASSERT_EQ(takeMessage(bank.load(r1)), "<no error>");
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"a", "b", "c"}));
    // Loading three presets into a bank of two reuses the existing first object at the same
    // address; the later load of one preset deletes the surplus.
    EXPECT_EQ(bank.presets.at(0), first);
    Reader r2(small);
    ASSERT_EQ(takeMessage(bank.load(r2)), "<no error>");
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"x"}));
    EXPECT_EQ(text(bank.name), "S");
    // A count of 0xFFFFFFFF reads as negative: no presets are loaded and the trailing string is
    // never read.
    Reader r3(cat({str("N"), u32s({0xFFFFFFFFu}), str("ignored")}));
    ASSERT_EQ(takeMessage(bank.load(r3)), "<no error>");
    EXPECT_EQ(bank.presets.count(), 0);
    // str("N") and the count word end at byte 9, where the reader stops.
    EXPECT_EQ(r3.position(), 9u);
}

TEST(CAudioPresetBank, FailedLoadLeavesTheBankAsItWas) {
    CAudioPresetBank bank = makeBank("keep", {"p", "q"});
    const Bytes before = saveBank(bank);
    const Bytes full = saveBank(makeBank("new", {"a", "b", "c"}));
    {
        // Two bytes short, the last preset cannot be read; the bank must still save exactly as
        // before.
        Reader cut(Bytes(full.begin(), full.end() - 2));
        EXPECT_NE(takeMessage(bank.load(cut)), "<no error>");
        EXPECT_EQ(saveBank(bank), before);
    }
    {
        // Here the reader knows the size, so the count is checked against the remaining data
        // before any preset is read.
        Reader huge(cat({str("new"), u32s({0x7FFFFFFF}), str("a"), u32s({0})}));
        EXPECT_EQ(takeMessage(bank.load(huge)), "Preset count 2147483647 exceeds the data.");
        EXPECT_EQ(saveBank(bank), before);
    }
    {
        // A source that knows no size: the presets are read one by one until
        // the data ends; nothing is sized from the count.
        streamtest::PlainSource plain(cat({str("new"), u32s({0x7FFFFFFF}), str("a"), u32s({0})}));
        EXPECT_NE(takeMessage(bank.load(plain)), "<no error>");
        EXPECT_EQ(saveBank(bank), before);
    }
}

TEST(CAudioPresetBank, SortByNameIgnoresCaseAndWorksInPlace) {
    const CAudioPresetBank source = makeBank("Mine", {"b", "A", "c", "B0", "a1"});
    CAudioPresetBank target = makeBank("old", {"z"});
    // target takes source's name and sorted copies of its presets, while source keeps its own
    // order.
    source.sortByName(target);
    EXPECT_EQ(text(target.name), "Mine");
    // Comparison ignores case, so "A" comes before "a1" and "b" before "B0".
    EXPECT_EQ(namesOf(target), (std::vector<std::string>{"A", "a1", "b", "B0", "c"}));
    EXPECT_EQ(namesOf(source), (std::vector<std::string>{"b", "A", "c", "B0", "a1"}));
    // The sorted preset is a separate object that still has its one entry.
    EXPECT_NE(target.presets.at(0), source.presets.at(1));  // copies
    EXPECT_EQ(target.presets[0].entries.count(), 1);

    CAudioPresetBank self = makeBank("Self", {"b", "A", "c"});
    // Sorting a bank into itself must work, keeping its name.
    self.sortByName(self);
    EXPECT_EQ(text(self.name), "Self");
    EXPECT_EQ(namesOf(self), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(CAudioPresetBank, BankFilesAreOneAbnkChunk) {
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const CAudioPresetBank bank = makeBank("Bank", {"reg:Default", "reg:Wide"});
    CWriteSeqBuffer record;
    ASSERT_EQ(takeMessage(bank.save(record)), "<no error>");
    CByteBuffer flat;
    record.getData(flat);
    const std::string path = folder.file("b.cbf");
    {
        CFileWriter writer;
        ASSERT_EQ(takeMessage(writer.open(path.c_str(), false)), "<no error>");
        // The chunk id is written ahead of the compressed data, so the file starts with "abnk".
        ASSERT_EQ(takeMessage(writer.writeCompressedData(flat, CAudioPresetBank::kChunkId)), "<no error>");
    }
    std::string file = filetest::readFile(path);
    EXPECT_EQ(file.substr(0, 4), "abnk");

    CAudioPresetBank loaded;
    ASSERT_EQ(takeMessage(loaded.loadFile(path.c_str())), "<no error>");
    EXPECT_EQ(saveBank(loaded), saveBank(bank));
    CAudioPreset preset;
    // A preset load expects its own chunk id, so the bank file is refused with an ID mismatch.
    EXPECT_EQ(takeMessage(preset.loadFile(path.c_str())),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");

    file[8] = char(file[8] ^ 0xFF);  // the check word of the size
    filetest::writeFile(path, file);
    EXPECT_EQ(takeMessage(loaded.loadFile(path.c_str())).substr(0, 52),
              "Invalid CRC encountered when reading compressed data");
    // The failed load leaves the previously loaded presets in place.
    EXPECT_EQ(namesOf(loaded), (std::vector<std::string>{"reg:Default", "reg:Wide"}));
}
