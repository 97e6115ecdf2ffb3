/*
 * Checks the bypass-group-solo filter. It reads the eight one-element groups of
 * io-params.channel-group-solo and writes main.group-solo-bypass. The bypass is 1 while no group
 * is soloed and 0 as soon as any group's value reaches 0.5. The filter works out the bypass when
 * it is attached and again after each write to the source.
 */
#include <gtest/gtest.h>

#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamFilterBypassGroupSoloTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        InfoSetup chanDesc;
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 1.0;
        chanDesc.groups = {{0.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}};
        solo = param("io-params.channel-group-solo", chanDesc);
        chanDesc.groups = {{0.0}};
        bypass = param("main.group-solo-bypass", chanDesc);
        ASSERT_NE(filter(definition("bypass-group-solo", "solo",
                                    {{"src", "io-params.channel-group-solo"}, {"dst", "main.group-solo-bypass"}})),
                  nullptr);
    }
    CAudioParam* solo = nullptr;
    CAudioParam* bypass = nullptr;
};

TEST_F(CAudioParamFilterBypassGroupSoloTest, AnySoloedGroupOfEightTurnsTheBypassOff) {
    EXPECT_EQ(values(bypass), std::vector<double>{1.0});  // none soloed, at attach
    for (std::int32_t g = 0; g < 8; ++g) {
        write(solo, {1.0}, nullptr, g);
        EXPECT_EQ(values(bypass), std::vector<double>{0.0}) << "group " << g;
        write(solo, {0.49}, nullptr, g);
        EXPECT_EQ(values(bypass), std::vector<double>{1.0}) << "group " << g;
    }
    // 0.5 counts as soloed while 0.49 above did not, so the limit is inclusive at 0.5.
    write(solo, {0.5}, nullptr, 7);
    EXPECT_EQ(values(bypass), std::vector<double>{0.0});
    write(solo, {0.0}, nullptr, 7);
    write(solo, {1.0}, nullptr, 3);
    write(solo, {1.0}, nullptr, 6);
    write(solo, {0.0}, nullptr, 3);
    EXPECT_EQ(values(bypass), std::vector<double>{0.0});  // group 6 still soloed
}

TEST_F(CAudioParamFilterBypassGroupSoloTest, GroupsWithoutElementsAreIgnored) {
    write(solo, {1.0}, nullptr, 2);
    EXPECT_EQ(values(bypass), std::vector<double>{0.0});
    // Writing no values leaves group 2 with no elements; such a group counts as not soloed, so the
    // bypass returns to 1.
    write(solo, {}, nullptr, 2);  // group 2 emptied
    EXPECT_EQ(solo->values.getElementCount(2), 0);
    EXPECT_EQ(values(bypass), std::vector<double>{1.0});
}

}  // namespace
