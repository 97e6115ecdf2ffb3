#include <gtest/gtest.h>

#include <memory>

#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CDSPModDelay.h"

namespace {

std::unique_ptr<CDSPModDelay> makeLine(CAudioBlockPool* pool) {
    return std::unique_ptr<CDSPModDelay>(new CDSPModDelay(pool, 1024, 662, 0.0, false, 662));
}

}  // namespace

// b lying one sample behind out in the same array: each result is stored
// before the next b is read, so the recursion y[i] = a[i] + g * y[i-1] is exact.
TEST(CDSPModDelay, AddScaledRunsInOrderThroughAliasedFeedback) {
    CAudioBlockPoolSet set;
    auto line = makeLine(set.getPool(0));
    double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double ring[9] = {10, 0, 0, 0, 0, 0, 0, 0, 0};
    line->addScaled(a, ring, ring + 1, 8, 0.5);
    double expected = 10;
    for (int i = 0; i < 8; ++i) {
        expected = a[i] + expected * 0.5;
        EXPECT_EQ(ring[i + 1], expected) << i;
    }

    // Same array, same place: out[i] = a[i] + out[i] * g.
    double same[3] = {1, 2, 4};
    double in[3] = {1, 1, 1};
    line->addScaled(in, same, same, 3, 0.25);
    EXPECT_EQ(same[0], 1.25);
    EXPECT_EQ(same[1], 1.5);
    EXPECT_EQ(same[2], 2.0);
}

TEST(CDSPModDelay, AddToAccumulates) {
    CAudioBlockPoolSet set;
    auto line = makeLine(set.getPool(0));
    double a[4] = {1, -2, 0.5, 0};
    double b[4] = {1, 1, 1, 1};
    line->addTo(a, b, 3);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], -1);
    EXPECT_EQ(b[2], 1.5);
    EXPECT_EQ(b[3], 1);  // beyond n: untouched
}
