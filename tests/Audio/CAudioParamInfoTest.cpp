/*
 * Checks CAudioParamInfo as a record and as a parser. save writes a version word and flags, the
 * names and registry path, one converter name with min and max per component, state and switch
 * lists, and the default storage. load and readNew read that record back and resolve converters by
 * name. The parse methods turn attribute texts into converters, ranges and state names. State
 * names come from inline text or, after "@", from a preset bank stored in application data. Switch
 * lookup is also tested. fill() builds one described info that several tests save, compare or
 * damage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/ParamObjectTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/FileTestSupport.h"
#include "Core/CWriteSeqBuffer.h"

using namespace prmtest;
namespace pt = paramtest;

namespace {

// owner() hands parse methods the converter folder object, whose full name then shows up in their
// error traces.
class CAudioParamInfoTest : public ParamObjectFixture {
protected:
    // A one-component frequency description with a state, a switch and one
    // default value (1000 Hz).
    static void fill(CAudioParamInfo& info) {
        // describe comes from the test support; the rest of fill sets the fields that save writes.
        describe(info, "shared::audio.paramcvt.freq", 20.0, 21000.0);
        info.isGlobal = true;
        info.isStorable = true;
        info.visualName = "Cut";
        info.name = "audio.proc.cut";
        info.registryPath = "reg";
        info.stateNames.addCopy("Low");
        info.stateShortNames.addCopy("Lo");
        info.switchValues.add(21000.0);
        info.switchNames.addCopy("Off");
        // The defaults must take the info's format before values are applied, or the block's
        // format would not match it.
        info.defaults.setFormat(info.getFormat());
        const double value = 1000.0;
        CAudioParamValueBlock block;
        block.format = info.getFormat();
        block.count = 1;
        block.values = &value;
        // One float element of 1000 goes into group 0, and captureDefaults then copies group 0
        // into the default values.
        info.defaults.applyValues(block);
        info.defaults.captureDefaults();
    }

    static std::string errorOf(CError* error) { return takeMessage(error); }

    CObject* owner() { return paramcvt; }
};

TEST_F(CAudioParamInfoTest, RecordBytes) {
    CAudioParamInfo info;
    fill(info);
    // capture runs save on a byte sink and returns the bytes written.
    const pt::Bytes bytes = pt::capture([&](COutputStream& s) { return info.save(s); });
    // Read in order: version 1 and three flag words, three length-prefixed strings, then element
    // size 1 and three more words. Next come, per component, a converter name with f64 min and
    // max, the state count with name/short pairs, and the switch count with value/name pairs.
    const pt::Bytes expected = pt::cat({
        pt::u32s({1, 1, 1, 0}), pt::str("Cut"), pt::str("audio.proc.cut"), pt::str("reg"), pt::u32s({1, 0, 0, 0}),
        pt::str("shared::audio.paramcvt.freq"), pt::f64(20.0), pt::f64(21000.0),
        pt::u32s({1}), pt::str("Low"), pt::str("Lo"),
        pt::u32s({1}), pt::f64(21000.0), pt::str("Off"),
        pt::u32s({1, 1, 0, 1, 1}), pt::f64(1000.0),  // storage: version, esize, dtype, groups, count
    });
    EXPECT_EQ(bytes, expected);
}

TEST_F(CAudioParamInfoTest, RoundTripFindsTheSameConverters) {
    CAudioParamInfo info;
    fill(info);
    // Set only here, to check that this flag survives the round trip while isSingleGroup stays
    // false.
    info.isSingleElement = true;
    const pt::Bytes bytes = pt::capture([&](COutputStream& s) { return info.save(s); });

    CAudioParamInfo* copy = nullptr;
    pt::Reader reader(bytes);
    ASSERT_EQ(errorOf(CAudioParamInfo::readNew(copy, reader)), "<no error>");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isGlobal);
    EXPECT_TRUE(copy->isStorable);
    EXPECT_FALSE(copy->isPersistent);
    EXPECT_TRUE(copy->isSingleElement);
    EXPECT_FALSE(copy->isSingleGroup);
    EXPECT_EQ(narrowOf(copy->visualName), "Cut");
    EXPECT_EQ(narrowOf(copy->name), "audio.proc.cut");
    EXPECT_EQ(narrowOf(copy->registryPath), "reg");
    ASSERT_EQ(copy->converters.count(), 1);
    // Converters are stored by name and looked up again on load, so the copy must point at the
    // very same converter object.
    EXPECT_EQ(copy->converters[0], info.converters[0]);
    EXPECT_EQ(copy->minValues[0], 20.0);
    EXPECT_EQ(copy->maxValues[0], 21000.0);
    EXPECT_EQ(narrowOf(copy->stateShortNames[0]), "Lo");
    EXPECT_EQ(narrowOf(copy->switchNames[0]), "Off");
    ASSERT_EQ(copy->defaults.getDefValueCount(), 1);
    EXPECT_EQ(copy->defaults.getDefValues()[0], 1000.0);
    // Re-saving the loaded copy must reproduce every byte, which covers fields not compared one by
    // one above.
    EXPECT_EQ(pt::capture([&](COutputStream& s) { return copy->save(s); }), bytes);
    delete copy;
}

TEST_F(CAudioParamInfoTest, TextDescriptionRoundTripsItsItems) {
    CAudioParamInfo info;
    // kItemRangeMax is the fixed upper bound text items use; see the 8388608 rows in
    // ParseMinMaxValues.
    describe(info, "shared::audio.paramcvt.text", 0.0, CAudioParamInfo::kItemRangeMax);
    info.dataType = CAudioParamFormat::kTypeString;
    info.defaults.setFormat(info.getFormat());
    CAudioParamData items;
    const double id = items.addString(CString("hello"));
    CAudioParamValueBlock block;
    block.format = info.getFormat();
    block.count = 1;
    block.values = &id;
    // The block points at an external item store, so applying it copies the text item into the
    // defaults' own data.
    block.data = &items;
    info.defaults.applyValues(block);
    info.defaults.captureDefaults();

    const pt::Bytes bytes = pt::capture([&](COutputStream& s) { return info.save(s); });
    CAudioParamInfo copy;
    pt::Reader reader(bytes);
    ASSERT_EQ(errorOf(copy.load(reader)), "<no error>");
    ASSERT_EQ(copy.defaults.getDefValueCount(), 1);
    const double copiedId = copy.defaults.getDefValues()[0];
    // The stored id must still find "hello" in the loaded copy's own item store, so items travel
    // inside the storage part of the record.
    EXPECT_EQ(narrowOf(copy.defaults.getData().getString(std::int32_t(copiedId))), "hello");
    EXPECT_EQ(narrowOf(copy.converters[0]->valueToText(copy, 0, &copy.defaults.getData(), 0, copiedId)), "hello");
}

TEST_F(CAudioParamInfoTest, VersionErrorChangesNothing) {
    CAudioParamInfo info;
    fill(info);
    pt::Bytes bytes = pt::capture([&](COutputStream& s) { return info.save(s); });
    // Only the first byte of the little-endian version word changes, making the version 2.
    bytes[0] = 2;
    pt::Reader reader(bytes);
    const auto lines = takeLines(info.load(reader));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unsupported data set version 2.");
    EXPECT_NE(lines[1].find("Audio/CAudioParamInfo.cpp( "), std::string::npos);
    // A bad version is detected before any field is assigned, so the previous contents stay.
    EXPECT_EQ(narrowOf(info.visualName), "Cut");
    EXPECT_EQ(info.converters.count(), 1);
}

TEST_F(CAudioParamInfoTest, ReadNewDiscardsOnFailure) {
    CAudioParamInfo info;
    fill(info);
    // The name is saved as written, so the error appears only when loading tries to resolve it.
    info.converterNames[0] = CString("shared::audio.paramcvt.gone");
    const pt::Bytes bytes = pt::capture([&](COutputStream& s) { return info.save(s); });

    // readNew replaces whatever slot holds. The test expects null after the failed read and does
    // not delete the object it allocated here.
    CAudioParamInfo* slot = new CAudioParamInfo();
    pt::Reader reader(bytes);
    EXPECT_EQ(errorOf(CAudioParamInfo::readNew(slot, reader)),
              "Audio parameter converter 'shared::audio.paramcvt.gone' not found.");
    EXPECT_EQ(slot, nullptr);

    // A record cut short.
    info.converterNames[0] = CString("shared::audio.paramcvt.freq");
    pt::Bytes cut = pt::capture([&](COutputStream& s) { return info.save(s); });
    // Dropping the last 3 bytes cuts the final f64 default short, so the failure comes from
    // reading past the end.
    cut.resize(cut.size() - 3);
    pt::Reader shortReader(cut);
    EXPECT_NE(errorOf(CAudioParamInfo::readNew(slot, shortReader)), "<no error>");
    EXPECT_EQ(slot, nullptr);
}

TEST_F(CAudioParamInfoTest, ElementSizeZeroReadsNoComponents) {
    // With element size 0 there are no per-component entries, and the zero word after the strings
    // is read as the element size.
    const pt::Bytes bytes = pt::cat({
        pt::u32s({1, 0, 0, 0}), pt::str(""), pt::str("x"), pt::str(""), pt::u32s({0, 0, 0, 0}),
        pt::u32s({0}), pt::u32s({0}),          // no states, no switches
        pt::u32s({1, 0, 0, 1, 3}),            // storage of element size 0: one group of 3 elements
    });
    CAudioParamInfo* slot = nullptr;
    pt::Reader reader(bytes);
    ASSERT_EQ(errorOf(CAudioParamInfo::readNew(slot, reader)), "<no error>");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->elementSize, 0);
    EXPECT_EQ(slot->converters.count(), 0);
    EXPECT_EQ(slot->minValues.count(), 0);
    delete slot;
}

TEST_F(CAudioParamInfoTest, ParseConverterNamesErrors) {
    // An object that exists but is not a converter must still be reported as not found.
    makeObject(paramcvt, "core:object", "plain", {});
    // A surplus second name with element size 1 gives no error; too few names report the count
    // found and the count needed.
    const struct {
        std::vector<const char*> names;
        int elementSize;
        const char* message;
    } cases[] = {
        {{""}, 1, "Audio parameter converter '' not found."},
        {{"shared::audio.paramcvt.none"}, 1, "Audio parameter converter 'shared::audio.paramcvt.none' not found."},
        {{"shared::audio.paramcvt.plain"}, 1, "Audio parameter converter 'shared::audio.paramcvt.plain' not found."},
        {{"shared::audio.paramcvt.real"}, 2, "Not enough converters defined 1 (should be 2)."},
        {{"shared::audio.paramcvt.real", "audio.paramcvt.gain"}, 1, "<no error>"},
    };
    for (const auto& c : cases) {
        CAudioParamInfo info;
        info.elementSize = c.elementSize;
        for (const char* n : c.names) info.converterNames.addCopy(n);
        EXPECT_EQ(errorOf(info.parseConverterNames()), c.message);
    }
}

TEST_F(CAudioParamInfoTest, ParseMinMaxValues) {
    // Columns: converter, data type, min and max texts, expected error, then the resulting first
    // min and max. Percent divides by 100. Blanks split per-component values. Surplus pieces are
    // ignored, an unparsable piece falls back to 0.0, and data types 1 and 2 always get the range
    // 0 to 8388608.
    const struct {
        const char* converter;
        int dataType;
        const char* minText;
        const char* maxText;
        const char* message;
        double lo, hi;
    } cases[] = {
        {"percent", 0, "-100.0", "100", "<no error>", -1.0, 1.0},
        {"freq", 0, "0.1", "10.0", "<no error>", 0.1, 10.0},
        {"real", 0, "1 9", "5  7", "<no error>", 1.0, 5.0},  // surplus pieces ignored
        {"real", 0, "5", "1", "<no error>", 5.0, 1.0},       // a maximum below the minimum is accepted
        {"real", 0, "5", "5.0", "Zero default min-max values difference detected in element 0.", 5.0, 5.0},
        {"real", 0, "", "1", "Not enough minimum values defined 0 (should be 1).", 0, 0},
        {"real", 0, "1", "  ", "Not enough maximum values defined 0 (should be 1).", 1.0, 0},
        {"real", 0, "x", "1", "<no error>", 0.0, 1.0},  // unparsable: the fixed fallback
        {"text", 1, "what", "ever", "<no error>", 0.0, 8388608.0},
        {"text", 2, "", "", "<no error>", 0.0, 8388608.0},
    };
    for (const auto& c : cases) {
        CAudioParamInfo info;
        describe(info, (std::string("shared::audio.paramcvt.") + c.converter).c_str(), 0, 0);
        info.dataType = c.dataType;
        const std::string message = errorOf(info.parseMinMaxValues(CString(c.minText), CString(c.maxText)));
        EXPECT_EQ(message, c.message) << c.minText << " / " << c.maxText;
        // A failing row may leave fewer values than components, so only the values that exist are
        // compared.
        if (info.minValues.count() > 0) {
            EXPECT_NEAR(info.minValues[0], c.lo, 1e-12) << c.minText;
        }
        if (info.maxValues.count() > 0) {
            EXPECT_NEAR(info.maxValues[0], c.hi, 1e-12) << c.maxText;
        }
    }
}

TEST_F(CAudioParamInfoTest, ParseMinMaxValuesPerComponent) {
    CAudioParamInfo info;
    info.elementSize = 2;
    info.converterNames.addCopy("shared::audio.paramcvt.real");
    info.converterNames.addCopy("shared::audio.paramcvt.percent");
    ASSERT_EQ(errorOf(info.parseConverterNames()), "<no error>");
    // Component 1 uses percent: -50 becomes -0.5 for both min and max, so it has no range and
    // element 1 is named in the error.
    EXPECT_EQ(errorOf(info.parseMinMaxValues(CString("0 -50"), CString("10 -50"))),
              "Zero default min-max values difference detected in element 1.");
    EXPECT_EQ(errorOf(info.parseMinMaxValues(CString("0 -50"), CString("10"))),
              "Not enough maximum values defined 1 (should be 2).");
    EXPECT_EQ(errorOf(info.parseMinMaxValues(CString("0 -50"), CString("10 50"))), "<no error>");
    EXPECT_EQ(info.minValues[1], -0.5);
    EXPECT_EQ(info.maxValues[1], 0.5);
}

// Semicolons split states and "|" splits the long and short names, which are trimmed. Short names
// keep at most 7 characters, so "Shorter Name" becomes "Shorter". Empty entries are skipped, and
// an empty text gives no states.
TEST_F(CAudioParamInfoTest, InlineStateNames) {
    const struct {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> shorts;
    } cases[] = {
        {"Off;LP-6dB;LP-12dB", {"Off", "LP-6dB", "LP-12dB"}, {"Off", "LP-6dB", "LP-12dB"}},
        {";A;;B;", {"A", "B"}, {"A", "B"}},
        {" Long Name | Shorter Name ;Ninechars", {"Long Name", "Ninechars"}, {"Shorter", "Ninecha"}},
        {"A|a|x;||", {"A", "||"}, {"a", ""}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        CAudioParamInfo info;
        // These entries must disappear: parsing replaces the lists rather than appending to them.
        info.stateNames.addCopy("old");
        info.stateShortNames.addCopy("old");
        ASSERT_EQ(errorOf(info.parseStateNames(*owner(), CString(c.text))), "<no error>") << c.text;
        std::vector<std::string> names, shorts;
        for (const CString* s : info.stateNames) names.push_back(narrowOf(*s));
        for (const CString* s : info.stateShortNames) shorts.push_back(narrowOf(*s));
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(shorts, c.shorts) << c.text;
    }
}

TEST_F(CAudioParamInfoTest, StoredStateListFromApplicationData) {
    CAudioParamInfo info;
    // No item delivers bytes: NoData naming the whole text, with the owner.
    const auto lines = takeLines(info.parseStateNames(*owner(), CString("@/missing-list")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No state names data available in '@/missing-list'.");
    EXPECT_NE(lines[1].find("// audio.paramcvt"), std::string::npos) << lines[1];
    EXPECT_EQ(errorOf(info.parseStateNames(*owner(), CString("@local-list"))),
              "No state names data available in '@local-list'.");

    // An item whose first word is 0: no states.
    CByteBuffer none;
    // An item whose first 32-bit word is 0 holds no banks and gives no states without error.
    const pt::Bytes zero = pt::u32s({0});
    none.assign(zero.data(), std::uint32_t(zero.size()));
    EXPECT_EQ(errorOf(info.parseStateList(*owner(), CString("@x"), none)), "<no error>");
    EXPECT_TRUE(info.stateNames.isEmpty());

    // A bank whose preset names give the states.
    CAudioPresetBank bank;
    bank.name = "states";
    // Each preset name gives one state. Any text up to ":" is dropped, and ";" separates the short
    // name. A name with no ";" gets the name itself, cut to 7 characters, as its short name.
    // Unlike inline text, the empty "y:" still adds a state.
    for (const char* n : {"grp:Mono;M", "Stereo Wide", "x: Left ; Lft Short ", "y:"}) bank.presets.addNew()->name = n;
    CWriteSeqBuffer out;
    // The leading word 1 is the bank count the list item expects before the bank record.
    ASSERT_EQ(errorOf(CAudioStreamIO::writeU32(out, 1)), "<no error>");
    ASSERT_EQ(errorOf(bank.save(out)), "<no error>");
    CByteBuffer bytes;
    out.getData(bytes);
    ASSERT_EQ(errorOf(info.parseStateList(*owner(), CString("@x"), bytes)), "<no error>");
    std::vector<std::string> names, shorts;
    for (const CString* s : info.stateNames) names.push_back(narrowOf(*s));
    for (const CString* s : info.stateShortNames) shorts.push_back(narrowOf(*s));
    EXPECT_EQ(names, (std::vector<std::string>{"Mono", "Stereo Wide", "Left", ""}));
    EXPECT_EQ(shorts, (std::vector<std::string>{"M", "Stereo ", "Lft Sho", ""}));

    // A damaged bank record fails before any state is appended.
    CAudioParamInfo other;
    CByteBuffer damaged;
    // Losing the last 2 bytes must fail the whole list, leaving no partial state names behind.
    damaged.assign(bytes.data(), bytes.size() - 2);
    EXPECT_NE(errorOf(other.parseStateList(*owner(), CString("@x"), damaged)), "<no error>");
    EXPECT_TRUE(other.stateNames.isEmpty());
}

// "@name" reads the product store's "alst" item, "@/name" the global store's.
TEST_F(CAudioParamInfoTest, StoredStateListReadsTheInstalledStores) {
    // The three stores read and write under the temporary folder, so the test never touches real
    // application data.
    filetest::TempFolder temp;
    ASSERT_TRUE(temp.ok());
    auto global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
    auto group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
    auto local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
    for (CAppData* store : {static_cast<CAppData*>(global.get()), static_cast<CAppData*>(group.get()),
                            static_cast<CAppData*>(local.get())})
        store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
    // Puts the stores installed before back, also when an assertion ends the test.
    struct Restore {
        // Captures the installed stores when the guard is built, before installStores below
        // replaces them.
        CAppData* previous[3] = {CAppData::globalStore(), CAppData::groupStore(), CAppData::localStore()};
        ~Restore() { CAppData::installStores(previous[0], previous[1], previous[2]); }
    } restore;
    CAppData::installStores(global.get(), group.get(), local.get());

    auto listOf = [](std::initializer_list<const char*> presetNames) {
        CAudioPresetBank bank;
        bank.name = "states";
        for (const char* n : presetNames) bank.presets.addNew()->name = n;
        return paramtest::bankListItem({bank});
    };
    // The local store serves "@modes" and the global store serves "@/modes", both as list chunks.
    local->write(CString("modes"), listOf({"a:Mono;M", "b:Wide"}), nullptr, CAppData::kChunkList);
    global->write(CString("modes"), listOf({"Left;L"}), nullptr, CAppData::kChunkList);
    // The same name in another chunk kind is no state list.
    local->write(CString("raw"), listOf({"x"}), nullptr, CAppData::kChunkData);

    auto namesOf = [](const CAudioParamInfo& info) {
        std::vector<std::string> names;
        for (int k = 0; k < info.stateNames.count(); ++k)
            names.push_back(narrowOf(info.stateNames[k]) + "/" + narrowOf(info.stateShortNames[k]));
        return names;
    };
    CAudioParamInfo product;
    EXPECT_EQ(errorOf(product.parseStateNames(*owner(), CString("@modes"))), "<no error>");
    // "b:Wide" has no short part, so its short name is the name itself.
    EXPECT_EQ(namesOf(product), (std::vector<std::string>{"Mono/M", "Wide/Wide"}));
    CAudioParamInfo shared;
    EXPECT_EQ(errorOf(shared.parseStateNames(*owner(), CString("@/modes"))), "<no error>");
    EXPECT_EQ(namesOf(shared), (std::vector<std::string>{"Left/L"}));
    CAudioParamInfo other;
    // Only list chunks count, so the data chunk named "raw" and the absent global "raw" both
    // report no data.
    EXPECT_EQ(errorOf(other.parseStateNames(*owner(), CString("@raw"))),
              "No state names data available in '@raw'.");
    EXPECT_EQ(errorOf(other.parseStateNames(*owner(), CString("@/raw"))),
              "No state names data available in '@/raw'.");
}

TEST_F(CAudioParamInfoTest, SwitchMatching) {
    CAudioParamInfo info;
    double value = -7.0;
    CString text("unchanged");
    // With no switches both lookups fail and leave the output untouched.
    EXPECT_FALSE(info.matchSwitchName(CString(""), &value));
    EXPECT_FALSE(info.matchSwitchValue(0.0, &text));

    info.switchValues.add(100.0);
    info.switchValues.add(5.0);
    info.switchNames.addCopy("Max");
    info.switchNames.addCopy("Five");
    EXPECT_TRUE(info.matchSwitchName(CString("Max"), &value));
    EXPECT_EQ(value, 100.0);
    value = -7.0;
    EXPECT_FALSE(info.matchSwitchName(CString("max"), &value));
    // Name lookup is case-sensitive and checks only the first switch entry, so the second entry
    // "Five" is never found.
    EXPECT_FALSE(info.matchSwitchName(CString("Five"), &value));  // only the first entry matches
    EXPECT_EQ(value, -7.0);

    const struct {
        double value;
        bool match;
    } cases[] = {{100.4, true}, {99.6, true}, {99.4, false}, {100.5, false}, {5.0, false}};
    for (const auto& c : cases) {
        text = "unchanged";
        EXPECT_EQ(info.matchSwitchValue(c.value, &text), c.match) << c.value;
        EXPECT_EQ(narrowOf(text), c.match ? "Max" : "unchanged");
    }

    info.switchValues[0] = -1.0;
    // Near -1 the tolerance is much smaller: 0.004 away still matches, 0.01 away does not, and NaN
    // never matches.
    EXPECT_TRUE(info.matchSwitchValue(-1.004, &text));
    EXPECT_FALSE(info.matchSwitchValue(-1.01, &text));
    EXPECT_FALSE(info.matchSwitchValue(std::nan(""), &text));
}

}  // namespace
