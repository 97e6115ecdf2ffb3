/*
 * Tests CAudioParamStorageOps against a storage whose format comes from a parameter description.
 * It checks two things: clamping of every stored value into the per-position range kept in the
 * description, and resetting groups and defaults from the description's default groups.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audio/CAudioParamStorageOps.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

TEST(CAudioParamStorageOps, ClampsEachPositionIntoItsRange) {
    InfoSetup chanDesc;
    chanDesc.elementSize = 2;
    chanDesc.groups = {{0.0, 0.0}};
    // The description has element size 2, so positions 0 and 1 alternate through each group's
    // values and each position has its own min/max pair.
    CAudioParamInfo* info = makeInfo(chanDesc);
    // Position 0: 0..1; position 1: reversed, 10 down to 0.
    info->minValues[0] = 0.0;
    info->maxValues[0] = 1.0;
    info->minValues[1] = 10.0;
    info->maxValues[1] = 0.0;
    CAudioParamStorage storage;
    storage.setFormat(info->getFormat());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three elements of two values each: -0.5 goes up to 0, 11 comes down to 10 because the
    // reversed range still bounds it, -3 goes up to 0, and NaN ends up as 0.0.
    const double values[6] = {-0.5, 11.0, 0.25, -3.0, nan, 5.0};
    storage.applyValues(makeBlock(1, 0, 3, true, storage.getFormat(), values));
    CAudioParamStorageOps::clampValues(storage, *info);
    EXPECT_EQ(groupOf(storage, 1), (std::vector<double>{0.0, 10.0, 0.25, 0.0, 0.0, 5.0}));
    delete info;
}

TEST(CAudioParamStorageOps, ResetToDefaultsWritesTheDescriptionGroups) {
    InfoSetup chanDesc;
    chanDesc.groups = {{1.0, 2.0, 3.0}, {4.0, 5.0}};
    CAudioParamInfo* info = makeInfo(chanDesc);
    CAudioParamStorage storage;
    storage.setFormat(floatFormat(1));
    const double other[1] = {9.0};
    storage.applyValues(makeBlock(1, 0, 1, true, storage.getFormat(), other));

    // With group 1 and 0, group 1 is left holding only 4.0 and the storage's defaults take three
    // values; the -1, -1 call then rewrites both groups from the description.
    CAudioParamStorageOps::resetToDefaults(storage, *info, 1, 0);
    EXPECT_EQ(groupOf(storage, 1), std::vector<double>{4.0});
    EXPECT_EQ(storage.getDefValueCount(), 3);
    CAudioParamStorageOps::resetToDefaults(storage, *info, -1, -1);
    EXPECT_EQ(groupOf(storage, 0), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(groupOf(storage, 1), (std::vector<double>{4.0, 5.0}));
    delete info;
}

}  // namespace
