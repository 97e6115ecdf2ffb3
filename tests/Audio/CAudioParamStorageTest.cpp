/*
 * Tests CAudioParamStorage, the per-group value arrays with default values and an item store for
 * text or raw elements. Value blocks are applied to groups, or to the whole storage, through
 * applyValues. Storages are saved to and loaded from a binary record, and malformed or mismatched
 * records are refused. Local helpers build formats and blocks from plain vectors and read a group
 * back as numbers or as texts. Together they cover gap filling from defaults, resizing, blocks
 * that point into the storage itself, and default capture.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "AudioParamTestSupport.h"

using namespace paramtest;

namespace {

// Only element size and data type are set; any other format field, such as isSingleGroup, keeps
// its default unless the caller changes it afterwards.
CAudioParamFormat fmt(std::int32_t esize, std::int32_t dtype = CAudioParamFormat::kTypeFloat) {
    CAudioParamFormat f;
    f.elementSize = esize;
    f.dataType = dtype;
    return f;
}

// The element count is values.size() / elementSize, so four values at element size 2 give count 2,
// and a trailing partial element is dropped. An empty vector gives a null values pointer. The
// block points into the caller's vector, which must stay alive while the block is used.
CAudioParamValueBlock block(const CAudioParamFormat& f, std::int32_t group, std::int32_t first,
                            std::vector<double>& values, bool resize = false, const CAudioParamData* data = nullptr) {
    CAudioParamValueBlock b;
    b.group = group;
    b.first = first;
    b.count = std::int32_t(values.size()) / f.elementSize;
    b.resize = resize;
    b.format = f;
    b.values = values.empty() ? nullptr : values.data();
    b.data = data;
    return b;
}

// Copies elementCount × elementSize values. A group whose values pointer is null, such as a gap
// group, reads back as an empty vector.
std::vector<double> groupValues(const CAudioParamStorage& s, std::int32_t g) {
    const double* v = s.getGroupValues(g);
    const std::int32_t n = s.getElementCount(g) * s.getFormat().elementSize;
    return v ? std::vector<double>(v, v + n) : std::vector<double>();
}

// Reads one value per element and maps it through idOf to an item of the storage's own store, so
// it is only meaningful for element size 1, the only size it is used with here.
std::vector<std::string> groupTexts(const CAudioParamStorage& s, std::int32_t g) {
    std::vector<std::string> out;
    for (std::int32_t e = 0; e < s.getElementCount(g); ++e)
        out.push_back(text(s.getData().getString(CAudioParamValueBlock::idOf(s.getGroupValues(g)[e]))));
    return out;
}

// Group -1 saves every group; any other value saves only that group.
Bytes saveStorage(const CAudioParamStorage& s, std::int32_t group = -1) {
    return capture([&](COutputStream& o) { return s.save(o, group); });
}

// A string storage with one group holding texts.
void fillTexts(CAudioParamStorage& s, std::int32_t group, const std::vector<std::string>& texts) {
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& t : texts) ids.push_back(items.addString(t.c_str()));
    s.applyValues(block(s.getFormat(), group, 0, ids, true, &items));
}

}  // namespace

// The golden bytes pin the float record layout exactly. The round trip then checks that loading
// into a fresh storage of the same format and saving again gives the identical bytes.
TEST(CAudioParamStorage, FloatRecordIsGoldenAndRoundTrips) {
    CAudioParamStorage s;
    s.setFormat(fmt(1));
    std::vector<double> one{1.0};
    s.applyValues(block(fmt(1), 0, 0, one));
    const Bytes bytes = saveStorage(s);
    EXPECT_EQ(bytes, (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    CAudioParamStorage loaded;
    loaded.setFormat(fmt(1));
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(saveStorage(loaded), bytes);
}

TEST(CAudioParamStorage, StringRecordIsGoldenAndRoundTrips) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, CAudioParamFormat::kTypeString));
    fillTexts(s, 0, {"x"});
    // The second, resizing fill replaces the first, so the saved record holds only the texts L and
    // R, not x.
    fillTexts(s, 0, {"L", "R"});  // the store's ids are 2 and 3 now
    const Bytes bytes = saveStorage(s);
    const Bytes golden = cat({u32s({1, 1, 1, 1}), u32s({2, 1, 1}), str("L"), u32s({2, 1}), str("R"), u32s({2, 1, 2})});
    EXPECT_EQ(bytes, golden);
    EXPECT_EQ(bytes.size(), 58u);

    // The loading storage first holds three items of its own. Load must discard them, which leaves
    // an item count of 2, and must reproduce the golden record on re-save.
    CAudioParamStorage loaded;
    loaded.setFormat(fmt(1, CAudioParamFormat::kTypeString));
    fillTexts(loaded, 0, {"a", "b", "c"});
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(groupTexts(loaded, 0), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(loaded.getData().getCount(), 2);  // the old items went
    EXPECT_EQ(saveStorage(loaded), golden);
}

// Four groups of two elements each are written. Saving only group 3 yields a single-group record,
// and loading that record gives a storage whose one group is group 0.
TEST(CAudioParamStorage, OneSavedGroupLoadsAsGroupZero) {
    CAudioParamStorage s;
    s.setFormat(fmt(2));
    for (int g = 0; g < 4; ++g) {
        std::vector<double> v{double(g), double(g) + 0.5, -1.0, -2.0};
        s.applyValues(block(fmt(2), g, 0, v));
    }
    const Bytes bytes = saveStorage(s, 3);
    EXPECT_EQ(bytes, cat({u32s({1, 2, 0, 1, 2}), f64(3), f64(3.5), f64(-1), f64(-2)}));

    CAudioParamStorage loaded;
    loaded.setFormat(fmt(2));
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    EXPECT_EQ(loaded.getGroupCount(), 1);
    EXPECT_EQ(groupValues(loaded, 0), (std::vector<double>{3, 3.5, -1, -2}));

    // Asking for a group past the end fails with a message and writes no bytes at all to the sink,
    // so the check happens before any output.
    streamtest::RecordingSink sink;
    EXPECT_EQ(takeMessage(s.save(sink, 4)), "Group 4 does not exist (4 groups).");
    EXPECT_TRUE(sink.bytes.empty());
}

// A record with an unsupported version is refused. The storage's elements and items are already
// gone at that point, so a failed load still leaves an emptied storage.
TEST(CAudioParamStorage, WrongVersionOrFormatIsRefused) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, CAudioParamFormat::kTypeString));
    fillTexts(s, 0, {"a", "b"});
    Reader v2(u32s({2, 1, 1, 0}));
    EXPECT_EQ(takeMessage(s.load(v2)), "Unsupported data set version 2.");
    EXPECT_EQ(s.getElementCount(0), 0);  // emptied before anything was read
    EXPECT_EQ(s.getData().getCount(), 0);

    CAudioParamStorage f;
    f.setFormat(fmt(1));
    // A float storage of element size 1 meets a record declaring element size 2. The message names
    // both the record's format and the storage's format.
    Reader e2(u32s({1, 2, 0, 0}));
    EXPECT_EQ(takeMessage(f.load(e2)),
              "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0).");
}

// Each malformed record must fail with its own message. Counts are read as signed 32-bit values,
// so 0xFFFFFFFF reports -1. A group count of 3 with too little data is refused. An element count
// of 2 followed by a single double is refused. With element size 4, 1073741825 elements would need
// 4 × 1073741825 values; that exceeds 32 bits and would wrap to 4, yet the record is still
// refused. For text records, an element id that names no item in the record is refused too.
TEST(CAudioParamStorage, CountsAndIdsOfARecordAreChecked) {
    struct Case {
        CAudioParamFormat format;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {fmt(1), u32s({1, 1, 0, 0x7FFFFFFF}), "Invalid group count 2147483647 in storage record."},
        {fmt(1), u32s({1, 1, 0, 0xFFFFFFFFu}), "Invalid group count -1 in storage record."},
        {fmt(1), u32s({1, 1, 0, 3, 0}), "Invalid group count 3 in storage record."},
        {fmt(1), u32s({1, 1, 0, 1, 0x7FFFFFFF}), "Invalid element count 2147483647 in storage record."},
        {fmt(4), u32s({1, 4, 0, 1, 0x40000001}), "Invalid element count 1073741825 in storage record."},
        {fmt(1), cat({u32s({1, 1, 0, 1, 2}), f64(1)}), "Invalid element count 2 in storage record."},
        {fmt(1), u32s({1, 1, 0, 1, 0x80000000u}), "Invalid element count -2147483648 in storage record."},
        {fmt(1, 1), cat({u32s({1, 1, 1, 1, 1, 4, 1}), str("a"), u32s({2, 4, 9})}),
         "Item id 9 not found in the storage record."},
        {fmt(1, 1), cat({u32s({1, 1, 1, 1, 1, 4, 1}), str("a"), u32s({3, 4, 4})}),
         "Invalid element count 3 in storage record."},
    };
    // A fresh storage per case keeps one refused load from affecting the next.
    for (const Case& c : cases) {
        CAudioParamStorage s;
        s.setFormat(c.format);
        Reader reader(c.bytes);
        EXPECT_EQ(takeMessage(s.load(reader)), c.message);
    }
}

// Writing to group 5 when only group 1 exists creates groups 2 through 4. They are empty and have
// no values array, and the group count becomes 6.
TEST(CAudioParamStorage, BlockForANewGroupCreatesTheGroupsBetween) {
    CAudioParamStorage s;
    s.setFormat(fmt(1));
    std::vector<double> v{1};
    s.applyValues(block(fmt(1), 1, 0, v));
    s.applyValues(block(fmt(1), 5, 0, v));
    EXPECT_EQ(s.getGroupCount(), 6);
    for (int g = 2; g <= 4; ++g) {
        EXPECT_EQ(s.getElementCount(g), 0);
        EXPECT_EQ(s.getGroupValues(g), nullptr);
    }
}

// Writing element 3 into a one-element group fills elements 1 and 2 from the default element with
// the same index. Index 2 past a two-element default set falls back to default element 0, giving
// 1,2. Without any defaults the gap is filled with zeros.
TEST(CAudioParamStorage, GapsFillFromTheDefaultElements) {
    // first 3, count 1 on a group of one element, element size 2.
    struct Case {
        int defElements;
        std::vector<double> expected;
    } cases[] = {
        {3, {9, 9, 11, 12, 21, 22, 7, 7}},
        {2, {9, 9, 11, 12, 1, 2, 7, 7}},
        {1, {9, 9, 1, 2, 1, 2, 7, 7}},
        {0, {9, 9, 0, 0, 0, 0, 7, 7}},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        s.setFormat(fmt(2));
        std::vector<double> defs{1, 2, 11, 12, 21, 22};
        // Truncation keeps whole elements only, so c.defElements elements remain.
        defs.resize(std::size_t(c.defElements) * 2);
        s.setDefValues(defs.data(), std::int32_t(defs.size()), CAudioParamData());
        std::vector<double> nine{9, 9};
        s.applyValues(block(fmt(2), 0, 0, nine));
        std::vector<double> seven{7, 7};
        s.applyValues(block(fmt(2), 0, 3, seven));
        EXPECT_EQ(groupValues(s, 0), c.expected) << c.defElements;
    }
}

// getDefElement returns the default element at index e. An index outside the defaults, such as 3
// or -1, yields element 0. The count includes only whole elements: 5 values at size 2 count as 2.
// With less than one whole element the count is 0 and the pointer is null.
TEST(CAudioParamStorage, DefaultElementByIndex) {
    // Element size 2; element e of the defaults, element 0 outside them.
    struct Case {
        int defValues;
        std::int32_t e;
        int expectedCount;
        double expectedFirst;  // -1: no element
    } cases[] = {
        {6, 0, 3, 1}, {6, 2, 3, 21}, {6, 3, 3, 1}, {6, -1, 3, 1},
        {5, 2, 2, 1},  // a partial element does not count
        {1, 0, 0, -1}, {0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        s.setFormat(fmt(2));
        std::vector<double> defs{1, 2, 11, 12, 21, 22};
        defs.resize(std::size_t(c.defValues));
        s.setDefValues(defs.data(), std::int32_t(defs.size()), CAudioParamData());
        EXPECT_EQ(s.getDefElementCount(), c.expectedCount) << c.defValues;
        const double* element = s.getDefElement(c.e);
        if (c.expectedFirst < 0) {
            EXPECT_EQ(element, nullptr) << c.defValues;
        } else {
            ASSERT_NE(element, nullptr) << c.defValues << " " << c.e;
            EXPECT_EQ(element[0], c.expectedFirst) << c.defValues << " " << c.e;
        }
    }
    // A storage whose format has never been set has no default elements.
    CAudioParamStorage unformatted;
    EXPECT_EQ(unformatted.getDefElementCount(), 0);
    EXPECT_EQ(unformatted.getDefElement(0), nullptr);
}

// A non-resizing block overwrites element 0 with z and keeps the item count at 5, so the replaced
// item is released. The resizing block then cuts the group to one element and the store to one
// item.
TEST(CAudioParamStorage, ResizeCutsTheGroupAndItsItems) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, CAudioParamFormat::kTypeString));
    fillTexts(s, 0, {"a", "b", "c", "d", "e"});
    CAudioParamData items;
    std::vector<double> one{double(items.addString("z"))};
    s.applyValues(block(s.getFormat(), 0, 0, one, false, &items));
    EXPECT_EQ(groupTexts(s, 0), (std::vector<std::string>{"z", "b", "c", "d", "e"}));
    EXPECT_EQ(s.getData().getCount(), 5);
    s.applyValues(block(s.getFormat(), 0, 0, one, true, &items));
    EXPECT_EQ(groupTexts(s, 0), (std::vector<std::string>{"z"}));
    EXPECT_EQ(s.getData().getCount(), 1);
}

// Each block is rejected with the storage left without groups. The reasons are: element size
// differs, data type differs, the single-group flag differs, the group is negative, the group is
// 10000, first is negative, or first plus count passes the 32-bit range.
TEST(CAudioParamStorage, BlocksThatDoNotFitAreIgnored) {
    std::vector<double> v{1, 2};
    CAudioParamFormat single = fmt(1);
    single.isSingleGroup = true;
    const CAudioParamValueBlock cases[] = {
        block(fmt(2), 0, 0, v), block(fmt(1, 2), 0, 0, v), block(single, 0, 0, v),
        block(fmt(1), -1, 0, v), block(fmt(1), 10000, 0, v), block(fmt(1), 0, -1, v),
        block(fmt(1), 0, 0x7FFFFFFE, v),
    };
    for (const CAudioParamValueBlock& b : cases) {
        CAudioParamStorage s;
        s.setFormat(fmt(1));
        s.applyValues(b);
        EXPECT_EQ(s.getGroupCount(), 0);
    }
    // A block with a null values pointer is ignored even though its count is 2.
    CAudioParamValueBlock noValues = block(fmt(1), 0, 0, v);
    noValues.values = nullptr;
    CAudioParamStorage s;
    s.setFormat(fmt(1));
    s.applyValues(noValues);
    EXPECT_EQ(s.getGroupCount(), 0);

    // An unformatted storage ignores an ordinary group block.
    CAudioParamStorage unformatted;
    unformatted.applyValues(block(fmt(1), 0, 0, v));
    EXPECT_EQ(unformatted.getGroupCount(), 0);
}

// A kWholeStorage block replaces everything: exactly one group remains, and both that group and
// the defaults equal the block's values.
TEST(CAudioParamStorage, WholeStorageBlockReplacesFormatDefaultsAndGroups) {
    CAudioParamStorage s;
    s.setFormat(fmt(1));
    std::vector<double> v{1, 2, 3};
    for (int g = 0; g < 3; ++g) s.applyValues(block(fmt(1), g, 0, v));
    std::vector<double> two{5, 6};
    s.applyValues(block(fmt(1), CAudioParamValueBlock::kWholeStorage, 0, two, true));
    EXPECT_EQ(s.getGroupCount(), 1);
    EXPECT_EQ(groupValues(s, 0), two);
    EXPECT_EQ(std::vector<double>(s.getDefValues(), s.getDefValues() + s.getDefValueCount()), two);

    // Unformatted and of another format: the whole-storage block formats it.
    CAudioParamStorage t;
    CAudioParamData items;
    std::vector<double> ids{double(items.addString("p")), double(items.addString("q"))};
    t.applyValues(block(fmt(1, 1), CAudioParamValueBlock::kWholeStorage, 0, ids, true, &items));
    EXPECT_TRUE(t.isFormatted());
    EXPECT_EQ(groupTexts(t, 0), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(t.getData().getCount(), 4);  // defaults and group 0 hold their own clones
    EXPECT_EQ(std::vector<double>(t.getDefValues(), t.getDefValues() + 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(groupValues(t, 0), (std::vector<double>{3, 4}));
}

// The block's values and item store are the storage's own arrays. Applying them as the whole
// storage must leave the texts unchanged even though the storage rewrites those very arrays.
TEST(CAudioParamStorage, BlocksMayPointIntoTheStorageItself) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, 1));
    fillTexts(s, 0, {"a", "b", "c"});
    CAudioParamValueBlock own;
    own.format = s.getFormat();
    own.group = CAudioParamValueBlock::kWholeStorage;
    own.count = 3;
    own.values = s.getGroupValues(0);
    own.data = &s.getData();
    s.applyValues(own);
    EXPECT_EQ(groupTexts(s, 0), (std::vector<std::string>{"a", "b", "c"}));

    // Shifting a group onto itself by one element.
    std::vector<double> copy(s.getGroupValues(0), s.getGroupValues(0) + 2);
    own.group = 0;
    own.first = 1;
    own.count = 2;
    own.values = copy.data();
    s.applyValues(own);
    EXPECT_EQ(groupTexts(s, 0), (std::vector<std::string>{"a", "a", "b"}));
}

// A block whose values lie in the group it makes grow: the group's array
// moves, and the block still writes the values it held before.
TEST(CAudioParamStorage, GroupGrowsFromItsOwnValues) {
    struct Case {
        std::int32_t dataType, first;
    } cases[] = {{CAudioParamFormat::kTypeFloat, 3}, {CAudioParamFormat::kTypeFloat, 5},
                 {CAudioParamFormat::kTypeString, 3}, {CAudioParamFormat::kTypeString, 5}};
    // First 3 appends directly after the group and first 5 leaves a two-element gap. In both cases
    // the group's array is reallocated while own.values still points into it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.dataType << ", first " << c.first);
        CAudioParamStorage s;
        s.setFormat(fmt(1, c.dataType));
        std::vector<double> values{1, 2, 3};
        if (c.dataType == CAudioParamFormat::kTypeString) fillTexts(s, 0, {"a", "b", "c"});
        else s.applyValues(block(s.getFormat(), 0, 0, values));
        CAudioParamValueBlock own;
        own.format = s.getFormat();
        own.group = 0;
        own.first = c.first;
        own.count = 3;
        own.values = s.getGroupValues(0);
        own.data = &s.getData();
        s.applyValues(own);
        if (c.dataType == CAudioParamFormat::kTypeString) {
            // No defaults are set, so gap elements read back as empty texts, or as 0.0 for floats.
            const std::vector<std::string> gap(std::size_t(c.first - 3), "");
            std::vector<std::string> expected{"a", "b", "c"};
            expected.insert(expected.end(), gap.begin(), gap.end());
            expected.insert(expected.end(), {"a", "b", "c"});
            EXPECT_EQ(groupTexts(s, 0), expected);
        } else {
            std::vector<double> expected{1, 2, 3};
            expected.resize(std::size_t(c.first), 0.0);
            expected.insert(expected.end(), {1, 2, 3});
            EXPECT_EQ(groupValues(s, 0), expected);
        }
    }
}

// Capturing defaults with no groups gives no default values. After two groups of two items each,
// capture copies group 0's values into the defaults.
TEST(CAudioParamStorage, CaptureDefaultsAndShrinkingGroups) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, 2));
    s.captureDefaults();
    EXPECT_EQ(s.getDefValueCount(), 0);
    CAudioParamData items;
    std::vector<double> ids{double(items.addRaw(CByteBuffer("a", 1))), double(items.addRaw(CByteBuffer("b", 1)))};
    s.applyValues(block(s.getFormat(), 0, 0, ids, true, &items));
    s.applyValues(block(s.getFormat(), 1, 0, ids, true, &items));
    s.captureDefaults();
    EXPECT_EQ(std::vector<double>(s.getDefValues(), s.getDefValues() + 2), groupValues(s, 0));
    EXPECT_EQ(s.getData().getCount(), 4);
    // Dropping group 1 releases its items, bringing the store down from 4 to 2.
    s.setGroupCount(1);
    EXPECT_EQ(s.getData().getCount(), 2);
    // clear removes the groups and resets the store's last id to 0, but the format stays set.
    s.clear();
    EXPECT_EQ(s.getGroupCount(), 0);
    EXPECT_EQ(s.getData().getLastId(), 0u);
    EXPECT_TRUE(s.isFormatted());
}

// The id 5 names no item because no store is given, and first 2 with resize gives three elements,
// elements 0 and 1 being gap elements.
TEST(CAudioParamStorage, SavedElementsWithoutItemReadBackEmpty) {
    CAudioParamStorage s;
    s.setFormat(fmt(1, 1));
    std::vector<double> ids{5};  // names no item of the (missing) store
    s.applyValues(block(s.getFormat(), 0, 2, ids, true, nullptr));
    EXPECT_EQ(s.getElementCount(0), 3);
    const Bytes bytes = saveStorage(s);
    CAudioParamStorage loaded;
    loaded.setFormat(fmt(1, 1));
    Reader reader(bytes);
    ASSERT_EQ(takeMessage(loaded.load(reader)), "<no error>");
    // All three elements read back as empty texts after loading. Re-saving must still reproduce
    // the original record.
    EXPECT_EQ(groupTexts(loaded, 0), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(saveStorage(loaded), bytes);
}
