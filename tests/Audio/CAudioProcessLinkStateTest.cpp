#include <gtest/gtest.h>

#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioProcessLinkState.h"

namespace {

void fill(CAudioParamStorage& storage, const std::vector<std::vector<double>>& groups,
          const std::vector<double>& defaults, bool singleGroup = false) {
    CAudioParamFormat format;
    format.isSingleGroup = singleGroup;
    storage.setFormat(format);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        CAudioParamValueBlock block;
        block.group = std::int32_t(g);
        block.count = std::int32_t(groups[g].size());
        block.resize = true;
        block.format = format;
        block.values = groups[g].data();
        storage.applyValues(block);
    }
    storage.setDefValues(defaults.data(), std::int32_t(defaults.size()), storage.getData());
}

}  // namespace

TEST(CAudioProcessLinkStateTest, StateIsTheRoundedValueAndReportsChanges) {
    CAudioParamStorage values;
    CAudioProcessLinkState state;
    state.values = &values;
    EXPECT_EQ(state.state, -99999);
    // A storage without numeric values reads -99999: no change from the start.
    EXPECT_FALSE(state.update());

    const struct {
        double value;
        int state;
    } cases[] = {{1.5, 2}, {-1.5, -2}, {0.49, 0}, {2.5, 3}, {1e20, -99999}};
    for (const auto& c : cases) {
        fill(values, {{c.value}}, {});
        state.state = 7;
        EXPECT_TRUE(state.update()) << c.value;
        EXPECT_EQ(state.state, c.state) << c.value;
        EXPECT_FALSE(state.update()) << c.value;
    }
}

TEST(CAudioProcessLinkStateTest, ReadsElementZeroOfItsGroupOrTheFirstDefault) {
    CAudioParamStorage values;
    CAudioProcessLinkState state;
    state.values = &values;
    state.group = 1;
    fill(values, {{1.0}, {2.0, 9.0}}, {4.0});
    state.update();
    EXPECT_EQ(state.state, 2);
    state.group = 3;
    state.update();
    EXPECT_EQ(state.state, 4);
    // A single-group parameter reads group 0 whatever the composite's group.
    fill(values, {{1.0}, {2.0}}, {4.0}, true);
    state.update();
    EXPECT_EQ(state.state, 1);
}
