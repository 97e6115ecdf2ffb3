/*
 * Tests CAudioParamChange records, which copy a value block for one parameter. Construction copies
 * the caller's values and item data into the record and points the record's block at that copy.
 * mergeValues folds a later block over the same or an adjoining element range into the record and
 * returns false when it cannot. A table of overlap shapes pins down the result of each fold. The
 * helpers span and valuesOf build group-0 float blocks from vectors and read a record's values
 * back out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "AudioParamTestSupport.h"

using namespace paramtest;

namespace {

// The tests only compare this address with change.parameter and never dereference it.
CAudioParam* const kParam = reinterpret_cast<CAudioParam*>(std::uintptr_t(0x1000));

// A float block of elements [first, first + values.size()) of group 0.
CAudioParamValueBlock span(std::int32_t first, const std::vector<double>& values, bool resize = false) {
    // values points into the caller's vector, so that vector must outlive the block; count is the
    // number of doubles because the default float format has one double per element.
    CAudioParamValueBlock b;
    b.first = first;
    b.count = std::int32_t(values.size());
    b.resize = resize;
    // An empty vector gives a null values pointer with count 0, the shape a record must keep for
    // an empty block.
    b.values = values.empty() ? nullptr : values.data();
    return b;
}

std::vector<double> valuesOf(const CAudioParamChange& c) {
    // A null values pointer reads back as an empty vector, so empty records compare equal to {}.
    return c.block.values ? std::vector<double>(c.block.values, c.block.values + c.block.count) : std::vector<double>();
}

}  // namespace

TEST(CAudioParamChange, RecordOwnsCopiesOfValuesAndItems) {
    CAudioParamData items;
    // Four raw items first make the caller's string ids differ from the ids the record gives its
    // own copies, which the test expects to be 1 and 2.
    for (int i = 0; i < 4; ++i) items.addRaw();
    std::vector<double> ids{double(items.addString("a")), double(items.addString("b"))};
    CAudioParamValueBlock b = span(3, ids, true);
    b.format.dataType = CAudioParamFormat::kTypeString;
    b.data = &items;
    int writer = 0;
    b.source = &writer;
    CAudioParamChange change(kParam, b);
    // Clearing the items and overwriting the ids after construction proves the record reads
    // nothing from the caller's storage.
    items.clear();
    ids.assign({0, 0});
    EXPECT_EQ(change.parameter, kParam);
    EXPECT_EQ(change.block.source, &writer);
    EXPECT_TRUE(change.block.resize);
    // The copied block's data must point at the record's own item store, not at the caller's.
    EXPECT_EQ(change.block.data, &change.data);
    EXPECT_EQ(valuesOf(change), (std::vector<double>{1, 2}));
    EXPECT_EQ(text(change.data.getString(2)), "b");

    // An empty block must not leave a values pointer behind.
    CAudioParamChange empty(kParam, span(0, {}));
    EXPECT_EQ(empty.block.values, nullptr);
}

TEST(CAudioParamChange, RangesFoldAsSpecifiedCases) {
    // Each case builds a record from r at element a, folds s at element b into it, and expects
    // folds as the return value and first, result and resize as the record afterwards.
    struct Case {
        const char* name;
        std::int32_t a;
        std::vector<double> r;
        bool rResize;
        std::int32_t b;
        std::vector<double> s;
        bool sResize;
        bool folds;
        std::int32_t first;
        std::vector<double> result;
        bool resize;
    } cases[] = {
        {"same element twice", 0, {1}, true, 0, {2}, true, true, 0, {2}, true},
        {"touching after", 2, {1, 2}, false, 4, {3, 4}, false, true, 2, {1, 2, 3, 4}, false},
        {"gap after", 2, {1, 2}, false, 5, {3}, false, false, 2, {1, 2}, false},
        {"gap before", 2, {1, 2}, false, 0, {3}, false, false, 2, {1, 2}, false},
        {"touching before", 2, {1, 2}, false, 0, {3, 4}, false, true, 0, {3, 4, 1, 2}, false},
        {"overlapping before", 2, {1, 2, 3}, true, 1, {7, 8}, false, true, 1, {7, 8, 2, 3}, true},
        {"covering", 2, {1, 2}, false, 1, {7, 8, 9, 10}, false, true, 1, {7, 8, 9, 10}, false},
        {"resize before, far", 3, {1, 2}, false, 0, {9}, true, true, 0, {9}, true},
        {"resize inside", 0, {1, 2, 3, 4}, false, 1, {8, 9}, true, true, 0, {1, 8, 9}, true},
        {"inside", 0, {1, 2, 3, 4}, false, 1, {8}, false, true, 0, {1, 8, 3, 4}, false},
        {"overlapping after", 0, {1, 2}, false, 1, {8, 9}, false, true, 0, {1, 8, 9}, false},
        {"empty block at the end", 1, {1, 2}, true, 3, {}, false, true, 1, {1, 2}, true},
    };
    // Worked case "overlapping before": the record covers 2..4 as {1,2,3} and the later block
    // covers 1..2 as {7,8}. The later values win at 1 and 2, elements 3 and 4 keep 2 and 3, so the
    // record becomes {7,8,2,3} from 1. A later resize drops everything past its end, which is why
    // "resize before, far" folds across the gap and leaves only {9}. A missing element between the
    // two ranges makes the fold fail, as in both gap cases.
    for (const Case& c : cases) {
        CAudioParamValueBlock rb = span(c.a, c.r, c.rResize);
        CAudioParamChange change(kParam, rb);
        // The record's block is the earlier write and the argument the later one; the case name
        // labels any failure.
        EXPECT_EQ(change.mergeValues(span(c.b, c.s, c.sResize)), c.folds) << c.name;
        EXPECT_EQ(change.block.first, c.first) << c.name;
        EXPECT_EQ(valuesOf(change), c.result) << c.name;
        EXPECT_EQ(change.block.resize, c.resize) << c.name;
    }
}

TEST(CAudioParamChange, DifferentFormatsNeverFold) {
    const std::vector<double> one{1}, two{2, 2};
    CAudioParamChange change(kParam, span(0, one));
    CAudioParamValueBlock other = span(0, two);
    // Two doubles per element with count 1 gives a block of the same element range whose format
    // differs only in element size.
    other.format.elementSize = 2;
    other.count = 1;
    EXPECT_FALSE(change.mergeValues(other));
    for (int flag = 0; flag < 3; ++flag) {
        CAudioParamValueBlock b = span(0, one);
        // Each pass changes one more format field: data type, single-group flag, single-element
        // flag.
        if (flag == 0) b.format.dataType = CAudioParamFormat::kTypeRaw;
        if (flag == 1) b.format.isSingleGroup = true;
        if (flag == 2) b.format.isSingleElement = true;
        EXPECT_FALSE(change.mergeValues(b)) << flag;
    }
    // Every refused fold must leave the record's values unchanged.
    EXPECT_EQ(valuesOf(change), one);
}

TEST(CAudioParamChange, FoldedStringElementsHoldTheirOwnClones) {
    CAudioParamData items;
    std::vector<double> ids{double(items.addString("a")), double(items.addString("b")),
                            double(items.addString("c"))};
    CAudioParamValueBlock rb = span(0, ids);
    rb.format.dataType = CAudioParamFormat::kTypeString;
    rb.data = &items;
    CAudioParamChange change(kParam, rb);

    CAudioParamData later;
    // The replacing string lives in a different item store, so the fold has to clone it into the
    // record's own data.
    std::vector<double> newId{double(later.addString("B"))};
    CAudioParamValueBlock sb = span(1, newId);
    sb.format.dataType = CAudioParamFormat::kTypeString;
    sb.data = &later;
    ASSERT_TRUE(change.mergeValues(sb));
    std::vector<std::string> texts;
    // String elements hold item ids as doubles; idOf turns each back into the id for getString.
    for (double id : valuesOf(change)) texts.push_back(text(change.data.getString(CAudioParamValueBlock::idOf(id))));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "B", "c"}));
    // Three items remain after the fold, which means the replaced item of element 1 was dropped
    // rather than kept beside its successor.
    EXPECT_EQ(change.data.getCount(), 3);  // the old item of element 1 is gone
    EXPECT_FALSE(change.data.hasItem(2));

    // Folding the record's own block into itself keeps its content.
    ASSERT_TRUE(change.mergeValues(change.block));
    texts.clear();
    for (double id : valuesOf(change)) texts.push_back(text(change.data.getString(CAudioParamValueBlock::idOf(id))));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_EQ(change.data.getCount(), 3);
}

TEST(CAudioParamChange, GrowingPastTheInlineRoomKeepsTheValues) {
    std::vector<double> first(6, 1.0), second(6, 2.0);
    CAudioParamChange change(kParam, span(0, first));
    // 6 plus 6 elements makes the record grow to 12 values, and the 20-element block then covers
    // all of them and grows it again.
    ASSERT_TRUE(change.mergeValues(span(6, second)));
    std::vector<double> expected(first);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(valuesOf(change), expected);
    ASSERT_TRUE(change.mergeValues(span(0, std::vector<double>(20, 3.0))));
    EXPECT_EQ(valuesOf(change), std::vector<double>(20, 3.0));
}
