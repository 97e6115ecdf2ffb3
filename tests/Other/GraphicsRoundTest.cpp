// Rounding of reals into 64-bit integers: half away from zero, saturated at
// the ends of the range, not a number as 0 (the fixed-point texts of the
// text views' layout lines are built on it).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Other/GraphicsRound.h"

TEST(GraphicsRound, RoundToInt64SaturatesAndTakesNaNAsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        std::int64_t rounded;
    } cases[] = {
        {0.5, 1},
        {-0.5, -1},
        {2.4999, 2},
        {-1234567.5, -1234568},
        {9007199254740992.0, 9007199254740992},
        {9.3e18, INT64_MAX},
        {-9.3e18, INT64_MIN},
        {1e300, INT64_MAX},
        {inf, INT64_MAX},
        {-inf, INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt64(c.value), c.rounded) << c.value;
}
