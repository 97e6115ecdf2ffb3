// Whole numbers read from parameter values (element counts, groups).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "UI/CUIParamValue.h"

TEST(UIParamValueTest, WholeNumbersAreRoundedLimitedAndFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int32_t expected;
    };
    // The cases show how toWholeNumber works: halves round away from zero (2.5 gives 3, -2.5 gives
    // -3). Values outside int32 clamp to its ends, so 1e12 gives 2147483647. NaN and both
    // infinities give 0.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {1.49, 1},
        {-0.4, 0},
        {1e12, 2147483647},
        {-1e12, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CUIParamValue::toWholeNumber(c.value), c.expected) << c.value;
}
