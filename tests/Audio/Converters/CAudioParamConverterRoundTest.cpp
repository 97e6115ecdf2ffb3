/*
 * Checks the enumeration converter, which maps a normalized position linearly onto the range and
 * rounds the result half away from zero, both as a value and as a display value. The reverse
 * directions keep the plain linear formula. Each case builds a parameter info through the
 * fixture's describe helper and reads the single converter parsed from the path.
 */
#include <gtest/gtest.h>

#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamConverterRoundTest : public ParamObjectFixture {};

// The enumeration converter is the stepped mapping of the product.
TEST_F(CAudioParamConverterRoundTest, SteppedMappingRoundsHalfAwayFromZero) {
    const struct {
        double lo, hi, n, value;
    } cases[] = {
        {0, 7, 0.5, 4},      // 3.5
        {-3, 3, 0.25, -2},   // -1.5
        {-3, 3, 0.5, 0},     {0, 7, 0.0, 0}, {0, 7, 1.0, 7}, {0, 7, 0.07, 0},  // 0.49
        {7, 0, 0.5, 4},      // 3.5 with an inverted range
    };
    for (const auto& c : cases) {
        CAudioParamInfo info;
        describe(info, "shared::audio.paramcvt.enum", c.lo, c.hi);
        const CAudioParamConverter* cvt = info.converters[0];
        EXPECT_EQ(cvt->normalizedToValue(info, 0, c.n), c.value) << c.lo << ".." << c.hi << " at " << c.n;
        // Display values are the rounded values.
        EXPECT_EQ(cvt->normalizedToDisplay(info, 0, c.n), c.value);
    }
}

TEST_F(CAudioParamConverterRoundTest, InverseIsTheLinearFormula) {
    CAudioParamInfo info;
    describe(info, "shared::audio.paramcvt.enum", 0.0, 8.0);
    const CAudioParamConverter* cvt = info.converters[0];
    // No rounding on the way back: 3 in 0..8 is 3 / 8 = 0.375.
    EXPECT_DOUBLE_EQ(cvt->valueToNormalized(info, 0, 3.0), 0.375);
    // Display 9 lies above hi 8 and is clamped to 8 before the formula, so the position is 1.0.
    EXPECT_DOUBLE_EQ(cvt->displayToNormalized(info, 0, 9.0), 1.0);
}

}  // namespace
