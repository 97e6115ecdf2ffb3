/*
 * Tests the link state over a parameter storage: update() rounds the read value half away from
 * zero into state, gives -99999 when nothing numeric is stored or the value is as large as 1e20,
 * and returns whether state changed.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessLinkState.h"
#include "AudioGraphTestSupport.h"

using graphtest::fillStorage;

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
        fillStorage(values, {{c.value}}, {});
        // A differing state makes each case's first update a change and the second none.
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
    // Group 1 holds {2, 9}, so element 0 gives 2; group 3 is absent and falls back to the default
    // 4.
    fillStorage(values, {{1.0}, {2.0, 9.0}}, {4.0});
    state.update();
    EXPECT_EQ(state.state, 2);
    state.group = 3;
    state.update();
    EXPECT_EQ(state.state, 4);
    // A single-group parameter reads group 0 whatever the composite's group.
    fillStorage(values, {{1.0}, {2.0}}, {4.0}, true);
    state.update();
    EXPECT_EQ(state.state, 1);
}
