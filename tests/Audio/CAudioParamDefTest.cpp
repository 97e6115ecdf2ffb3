/*
 * Builds "audio:param" objects under a "proc" object and checks how CAudioParamDef compiles their
 * attribute text into its CAudioParamInfo. The areas covered are element size and data type,
 * storage flags, converters, ranges, switches, state names and default values. Each definition
 * goes through the fixture's def(), which numbers the objects p0, p1 and so on. def() either
 * returns the error text or fails the test on any error. The group and defValues helpers copy the
 * compiled defaults out as vectors so whole groups can be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioParamDef.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

// Extends ParamObjectFixture, whose shared object tree holds the converters named by
// "shared::audio.paramcvt.*" attributes.
class CAudioParamDefTest : public ParamObjectFixture {
protected:
    void SetUp() override {
        ParamObjectFixture::SetUp();
        // All definitions are made as children of this object, so their full names start with
        // "audio.proc.".
        proc = makeObject(shared->findChild(CString("audio")), "core:object", "proc", {});
    }

    // A definition under "audio.proc"; the error (or "<no error>") goes to
    // *message when given, else a failure fails the test.
    CAudioParamDef* def(Attrs attrs, std::string* message = nullptr) {
        // A fresh serial per call keeps sibling names unique; the first definition of each test is
        // "p0".
        const std::string name = "p" + std::to_string(mSerial++);
        CError* error = nullptr;
        // The cast yields null if the created object is not a CAudioParamDef; tests that expect an
        // error do not use the pointer.
        auto* d = dynamic_cast<CAudioParamDef*>(makeObject(proc, "audio:param", name.c_str(), attrs, &error));
        if (message) *message = takeMessage(error);
        else EXPECT_EQ(takeMessage(error), "<no error>");
        return d;
    }

    // A group holds getElementCount(g) elements of elementSize components each. With element size
    // 2 and 2 elements, 4 doubles are copied. A null group gives an empty vector.
    static std::vector<double> group(const CAudioParamInfo& info, int g) {
        const double* values = info.defaults.getGroupValues(g);
        const int n = info.defaults.getElementCount(g) * info.elementSize;
        return values ? std::vector<double>(values, values + n) : std::vector<double>{};
    }
    // Returns the captured default values; these stay empty when compiling the defaults failed.
    static std::vector<double> defValues(const CAudioParamInfo& info) {
        const double* values = info.defaults.getDefValues();
        return values ? std::vector<double>(values, values + info.defaults.getDefValueCount()) : std::vector<double>{};
    }

    CObject* proc = nullptr;

private:
    int mSerial = 0;
};

// The chorus rate as the product's data set declares it.
TEST_F(CAudioParamDefTest, CompilesTheDescription) {
    // The "converter2" to "converter4" entries are blank. With element size 1 only the first
    // converter is resolved, so the count checked below is 1.
    CAudioParamDef* d = def({{"element-size", "1"},
                             {"data-type", ""},
                             {"min-values", "0.1"},
                             {"max-values", "10.0"},
                             {"def-values", "1.0"},
                             {"is-storable", "true"},
                             {"visual-name", "Chorus freq"},
                             {"param-registry", "plugin.param-registry"},
                             {"converter", "shared::audio.paramcvt.freq"},
                             {"converter2", ""},
                             {"converter3", ""},
                             {"converter4", ""}});
    const CAudioParamInfo& info = d->info;
    EXPECT_EQ(info.elementSize, 1);
    EXPECT_EQ(info.dataType, 0);
    EXPECT_TRUE(info.isStorable);
    // isGlobal was not set, yet it comes out true because the item is storable;
    // StorageFlagPrecedence covers every combination.
    EXPECT_TRUE(info.isGlobal);
    EXPECT_FALSE(info.isPersistent);
    EXPECT_EQ(narrowOf(info.visualName), "Chorus freq");
    EXPECT_EQ(narrowOf(info.name), narrowOf(d->getFullName()));
    // The definition's full name, not its visual name, becomes the parameter name.
    EXPECT_EQ(narrowOf(info.name), "audio.proc.p0");
    EXPECT_EQ(narrowOf(info.registryPath), "plugin.param-registry");
    ASSERT_EQ(info.converters.count(), 1);
    EXPECT_EQ(info.converters[0], converter("freq"));
    EXPECT_EQ(info.minValues[0], 0.1);
    EXPECT_EQ(info.maxValues[0], 10.0);
    EXPECT_EQ(group(info, 0), std::vector<double>{1.0});
    EXPECT_EQ(defValues(info), std::vector<double>{1.0});
    EXPECT_TRUE(info.defaults.isFormatted());
}

TEST_F(CAudioParamDefTest, ElementSizeAndDataType) {
    std::string message;
    // Without an "element-size" attribute the size text is empty, which gives the double blank in
    // the message.
    def({{"converter", "shared::audio.paramcvt.real"}, {"def-values", "1"}}, &message);
    EXPECT_EQ(message, "Invalid element size  specified.");
    def({{"element-size", "0"}}, &message);
    EXPECT_EQ(message, "Invalid element size 0 specified.");
    def({{"element-size", "two"}}, &message);
    EXPECT_EQ(message, "Invalid element size two specified.");
    // Text items hold one id per element, so any element size other than 1 is refused for
    // non-float data.
    def({{"element-size", "2"}, {"data-type", "string"}}, &message);
    EXPECT_EQ(message, "Invalid element size 2 for non-float data specified.");

    CAudioParamDef* text = def({{"element-size", "1"},
                                {"data-type", "string"},
                                {"converter", "shared::audio.paramcvt.text"},
                                {"min-values", "n/a"},
                                {"max-values", ""},
                                {"def-values", "hello"}});
    EXPECT_EQ(text->info.dataType, 1);
    // For text data the min and max texts, even "n/a" and an empty one, are ignored and the fixed
    // item-id range 0 to 8388608 is used.
    EXPECT_EQ(text->info.minValues[0], 0.0);
    EXPECT_EQ(text->info.maxValues[0], 8388608.0);

    CAudioParamDef* capital = def({{"element-size", "1"},
                                   {"data-type", "String"},
                                   {"converter", "shared::audio.paramcvt.real"},
                                   {"min-values", "0"},
                                   {"max-values", "1"},
                                   {"def-values", "0.5"}});
    // Type names are case-sensitive: "String" does not match and falls back to type 0, the float
    // type.
    EXPECT_EQ(capital->info.dataType, 0);
}

TEST_F(CAudioParamDefTest, StorageFlagPrecedence) {
    // Columns: persistent, storable and global texts, then the expected flags. The rows show that
    // persistent clears storable, and that persistent or storable forces global.
    const struct {
        const char* persistent;
        const char* storable;
        const char* global;
        bool isPersistent, isStorable, isGlobal;
    } cases[] = {
        {"true", "true", "false", true, false, true},  {"false", "true", "false", false, true, true},
        {"false", "false", "true", false, false, true}, {"false", "false", "false", false, false, false},
        {"true", "false", "false", true, false, true},
    };
    for (const auto& c : cases) {
        CAudioParamDef* d = def({{"element-size", "1"},
                                 {"converter", "shared::audio.paramcvt.real"},
                                 {"min-values", "0"},
                                 {"max-values", "1"},
                                 {"def-values", "0"},
                                 {"is-persistent", c.persistent},
                                 {"is-storable", c.storable},
                                 {"is-global", c.global}});
        EXPECT_EQ(d->info.isPersistent, c.isPersistent) << c.persistent << c.storable << c.global;
        EXPECT_EQ(d->info.isStorable, c.isStorable) << c.persistent << c.storable << c.global;
        EXPECT_EQ(d->info.isGlobal, c.isGlobal) << c.persistent << c.storable << c.global;
    }
}

TEST_F(CAudioParamDefTest, EveryComponentNeedsItsConverter) {
    std::string message;
    // With element size 3 the third converter name is blank, and resolving the blank name fails
    // first.
    def({{"element-size", "3"},
         {"converter", "shared::audio.paramcvt.real"},
         {"converter2", "shared::audio.paramcvt.percent"}},
        &message);
    EXPECT_EQ(message, "Audio parameter converter '' not found.");

    CAudioParamDef* d = def({{"element-size", "2"},
                             {"converter", "shared::audio.paramcvt.real"},
                             {"converter2", "shared::audio.paramcvt.percent"},
                             {"min-values", "0 -100"},
                             {"max-values", "10 100"},
                             {"def-values", "5 50,11 -300"}});
    // In "5 50,11 -300" commas split elements and blanks split components. Element 0 becomes 5 and
    // 50%→0.5. In element 1, 11 clamps to the max 10, and -300% is -3.0, which clamps to -1.0.
    EXPECT_EQ(d->info.converters[1], converter("percent"));
    // Defaults are converted per component and clamped to the range.
    EXPECT_EQ(group(d->info, 0), (std::vector<double>{5.0, 0.5, 10.0, -1.0}));
}

TEST_F(CAudioParamDefTest, ErrorsCarryTheDefinitionsName) {
    std::string ignored;
    CError* error = nullptr;
    makeObject(proc, "audio:param", "bad",
               {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "1"},
                {"max-values", "1"}},
               &error);
    const auto lines = takeLines(error);
    ASSERT_GE(lines.size(), 3u);
    // min and max both 1 leave no range. The error lists the failing check first, then one line
    // per caller, each with its source file. The definition's line ends with " // " and its full
    // name.
    EXPECT_EQ(lines[0], "Zero default min-max values difference detected in element 0.");
    EXPECT_NE(lines[1].find("Audio/CAudioParamInfo.cpp( "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Audio/CAudioParamDef.cpp( "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" // audio.proc.bad"), std::string::npos) << lines[2];
}

TEST_F(CAudioParamDefTest, SwitchEntries) {
    // Values and names are split on commas and empty pieces are skipped. One unparsable value
    // drops the whole switch list. Missing names are padded with "", while surplus names are kept.
    const struct {
        const char* values;
        const char* names;
        std::vector<double> switchValues;
        std::vector<std::string> switchNames;
    } cases[] = {
        {"10,x", "A,B", {}, {}},
        {"10,20", "A", {10, 20}, {"A", ""}},
        {"10", "A,B,C", {10}, {"A", "B", "C"}},
        {"", "A", {}, {}},
        {",5,", ",,Five", {5}, {"Five"}},
    };
    for (const auto& c : cases) {
        CAudioParamDef* d = def({{"element-size", "1"},
                                 {"converter", "shared::audio.paramcvt.real"},
                                 {"min-values", "0"},
                                 {"max-values", "100"},
                                 {"def-values", "1"},
                                 {"switch-values", c.values},
                                 {"switch-names", c.names}});
        std::vector<double> values(d->info.switchValues.begin(), d->info.switchValues.end());
        std::vector<std::string> names;
        for (const CString* s : d->info.switchNames) names.push_back(narrowOf(*s));
        EXPECT_EQ(values, c.switchValues) << c.values;
        EXPECT_EQ(names, c.switchNames) << c.values;
    }
}

// A default may name the switch; it is converted to the switch value.
TEST_F(CAudioParamDefTest, DefaultMayNameTheSwitch) {
    // "Off" matches the switch name and becomes 21000. "1k" goes through the freq converter and
    // gives 1000.
    CAudioParamDef* d = def({{"element-size", "1"},
                             {"converter", "shared::audio.paramcvt.freq"},
                             {"min-values", "20"},
                             {"max-values", "21000"},
                             {"switch-values", "21000"},
                             {"switch-names", "Off"},
                             {"def-values", "Off,1k"}});
    EXPECT_EQ(group(d->info, 0), (std::vector<double>{21000.0, 1000.0}));
}

TEST_F(CAudioParamDefTest, StateNamesAreCompiled) {
    // The default "lp-12db" matches the state name "LP-12dB" regardless of case and is stored as
    // state index 2.
    CAudioParamDef* d = def({{"element-size", "1"},
                             {"converter", "shared::audio.paramcvt.enum"},
                             {"min-values", "0"},
                             {"max-values", "2"},
                             {"state-names", "Off;LP-6dB;LP-12dB"},
                             {"def-values", "lp-12db"}});
    EXPECT_EQ(d->info.stateNames.count(), 3);
    EXPECT_EQ(group(d->info, 0), std::vector<double>{2.0});
    std::string message;
    // A leading "@" makes the text a stored list name. Nothing by that name exists here, so
    // compiling fails with the whole text quoted.
    def({{"element-size", "1"},
         {"converter", "shared::audio.paramcvt.enum"},
         {"min-values", "0"},
         {"max-values", "2"},
         {"state-names", "@/no-such-list"},
         {"def-values", "0"}},
        &message);
    EXPECT_EQ(message, "No state names data available in '@/no-such-list'.");
}

TEST_F(CAudioParamDefTest, DefaultValueTexts) {
    // Semicolons split groups, commas split elements and blanks split components. After an error
    // the groups keep what was parsed, with missing components set to 0. Trailing or doubled
    // semicolons, and an empty numeric text, are parse errors.
    const struct {
        const char* size;
        const char* dataType;
        const char* converter;
        const char* text;
        const char* message;
        std::vector<std::vector<double>> groups;
    } cases[] = {
        {"1", "", "real", "1,2;3,4", "<no error>", {{1, 2}, {3, 4}}},
        {"1", "", "real", "1,2,0,0,0,0,0,0", "<no error>", {{1, 2, 0, 0, 0, 0, 0, 0}}},
        {"2", "", "real", "1 2,3 4", "<no error>", {{1, 2, 3, 4}}},
        {"2", "", "real", "1 2,3", "Not enough default elements at pos 5.", {{1, 2, 3, 0}}},
        {"2", "", "real", "1 2 3", "Default values parsing error.", {{1, 2}}},
        {"2", "", "real", "1,2", "Not enough default elements at pos 1.", {{1, 0}}},
        {"1", "", "real", "1;", "Default values parsing error.", {{1}}},
        {"1", "", "real", "1, 2", "Default values parsing error.", {{1}}},  // blanks are not trimmed
        {"1", "", "real", "", "Default values parsing error.", {}},
        {"1", "string", "text", "", "<no error>", {{1}}},  // an empty text item (id 1)
        {"1", "", "real", "1;;2", "Default values parsing error.", {{1}}},
    };
    for (const auto& c : cases) {
        std::string message;
        // Both converter slots get the same converter and both ranges are "0 0"/"1000 1000", so
        // the rows with element size 2 have a converter and range per component.
        CAudioParamDef* d = def({{"element-size", c.size},
                                 {"data-type", c.dataType},
                                 {"converter", (std::string("shared::audio.paramcvt.") + c.converter).c_str()},
                                 {"converter2", (std::string("shared::audio.paramcvt.") + c.converter).c_str()},
                                 {"min-values", "0 0"},
                                 {"max-values", "1000 1000"},
                                 {"def-values", c.text}},
                                &message);
        EXPECT_EQ(message, c.message) << '"' << c.text << '"';
        std::vector<std::vector<double>> groups;
        // Groups are collected even after an error to show the partial state that parsing left
        // behind.
        for (int g = 0; g < d->info.defaults.getGroupCount(); ++g) groups.push_back(group(d->info, g));
        EXPECT_EQ(groups, c.groups) << '"' << c.text << '"';
        // The default values are captured from group 0 on success only.
        if (message == "<no error>") {
            EXPECT_EQ(defValues(d->info), c.groups[0]) << '"' << c.text << '"';
        } else {
            EXPECT_TRUE(defValues(d->info).empty()) << '"' << c.text << '"';
        }
    }
}

TEST_F(CAudioParamDefTest, TextAndRawDefaultsAreItems) {
    // "a b,c;" gives group 0 two text items, "a b" and "c". The trailing semicolon is not an error
    // for text: it makes group 1 with one empty item.
    CAudioParamDef* text = def({{"element-size", "1"},
                                {"data-type", "string"},
                                {"converter", "shared::audio.paramcvt.text"},
                                {"def-values", "a b,c;"}});
    const CAudioParamInfo& info = text->info;
    ASSERT_EQ(info.defaults.getGroupCount(), 2);
    ASSERT_EQ(info.defaults.getElementCount(0), 2);
    const CAudioParamData& items = info.defaults.getData();
    EXPECT_EQ(narrowOf(items.getString(std::int32_t(group(info, 0)[0]))), "a b");
    EXPECT_EQ(narrowOf(items.getString(std::int32_t(group(info, 0)[1]))), "c");
    EXPECT_EQ(narrowOf(items.getString(std::int32_t(group(info, 1)[0]))), "");
    EXPECT_TRUE(items.hasItem(std::int32_t(group(info, 1)[0])));
    // The defaults name the items of group 0.
    EXPECT_EQ(defValues(info), group(info, 0));
    // Group values are item ids, and the text converter turns the id back into its text through
    // the item store passed to it.
    EXPECT_EQ(narrowOf(info.converters[0]->valueToText(info, 0, &items, 0, defValues(info)[0])), "a b");

    // For raw data the default text is not parsed: the single default element names a new empty
    // raw item.
    CAudioParamDef* raw = def({{"element-size", "1"},
                               {"data-type", "raw"},
                               {"converter", "shared::audio.paramcvt.text"},
                               {"def-values", "ignored"}});
    const std::int32_t id = std::int32_t(group(raw->info, 0)[0]);
    ASSERT_NE(raw->info.defaults.getData().getItem(id), nullptr);
    EXPECT_EQ(raw->info.defaults.getData().getRaw(id).size(), 0u);
    EXPECT_EQ(raw->info.dataType, 2);
}

}  // namespace
