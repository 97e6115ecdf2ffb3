/*
 * Checks how a bypass state decides whether it is engaged for one element of a process. The state
 * points at a definition and at one or two parameter storages; isEngaged reads the stored value
 * for the state's group and the given element, and compares it with the definition's value or
 * range. If an "and-param" is defined, a second storage is read in the same way and its condition
 * must hold too. The fixture's make rebuilds a definition per case, so a test can swap the
 * definition while keeping the same storages.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "AudioGraphTestSupport.h"

using graphtest::GraphFixture;
using graphtest::fillStorage;

namespace {

class CAudioProcessBypassStateTest : public GraphFixture {
protected:
    CAudioProcessBypassStateDef* make(prmtest::Attrs attrs) {
        return dynamic_cast<CAudioProcessBypassStateDef*>(
            prmtest::makeObject(shared, "audio:process-bypass-state", "state", attrs));
    }
};

}  // namespace

TEST_F(CAudioProcessBypassStateTest, ComparedValueAndRange) {
    CAudioParamStorage values;
    CAudioProcessBypassState state;
    // The state does not own the storage; it reads through this pointer on each call.
    state.values = &values;

    // Without numeric values the parameter reads 0.
    state.definition = make({{"param", "p"}, {"value", "0"}});
    // An empty storage reads as 0, which equals the compared value 0.
    EXPECT_TRUE(state.isEngaged(0));

    const struct {
        double stored;
        bool engaged;
    } near[] = {{0.0, true}, {0.1, true}, {-0.1, true}, {0.1001, false}, {0.5, false}};
    for (const auto& c : near) {
        fillStorage(values, {{c.stored}}, {});
        state.definition = make({{"param", "p"}, {"value", "0"}});
        EXPECT_EQ(state.isEngaged(0), c.engaged) << c.stored;
        state.definition = make({{"param", "p"}, {"value", "0"}, {"is-inverted", "true"}});
        EXPECT_EQ(state.isEngaged(0), !c.engaged) << c.stored;
    }

    state.definition = make({{"param", "p"}, {"range", "[0.5;*]"}});
    // A range uses the same rounding as CAudioProcessBypassRange: 0.495 counts as 0.5, and 0.494
    // does not.
    fillStorage(values, {{0.495}}, {});
    EXPECT_TRUE(state.isEngaged(0));
    fillStorage(values, {{0.494}}, {});
    EXPECT_FALSE(state.isEngaged(0));
}

TEST_F(CAudioProcessBypassStateTest, ReadsTheGroupAndElementOfTheAskingProcess) {
    CAudioParamStorage values;
    // Group 0 holds two elements and group 1 holds three; the defaults 5, 1 and 7 are per element,
    // for reads that find no stored value.
    fillStorage(values, {{0.0, 0.0}, {0.0, 1.0, 0.0}}, {5.0, 1.0, 7.0});
    CAudioProcessBypassState state;
    state.values = &values;
    state.definition = make({{"param", "p"}, {"value", "1"}});
    state.group = 1;
    EXPECT_TRUE(state.isEngaged(1));   // stored
    EXPECT_FALSE(state.isEngaged(0));  // stored 0
    state.group = 0;
    // Group 0 has no element 2, so the read falls back to default 7, which differs from 1.
    EXPECT_FALSE(state.isEngaged(2));  // missing element: its default, 7
    state.group = 4;
    EXPECT_TRUE(state.isEngaged(1));   // missing group: default 1 of element 1
    // Element 9 is past the three defaults, so the first default, 5, is read.
    EXPECT_FALSE(state.isEngaged(9));  // past the defaults: the first default, 5

    // A single-group storage reads group 0, a single-element one element 0.
    fillStorage(values, {{1.0, 0.0}, {0.0, 0.0}}, {}, true, false);
    state.group = 1;
    // group is 1, but a single-group storage is read at group 0, whose element 0 holds 1.0.
    EXPECT_TRUE(state.isEngaged(0));
    fillStorage(values, {{0.0, 0.0}, {1.0, 0.0}}, {}, false, true);
    // A single-element storage reads element 0 of group 1, which holds 1.0, even though element 1
    // is asked for.
    EXPECT_TRUE(state.isEngaged(1));
}

TEST_F(CAudioProcessBypassStateTest, SecondConditionMustHoldToo) {
    CAudioParamStorage first;
    CAudioParamStorage second;
    CAudioProcessBypassState state;
    state.values = &first;
    // The second condition reads its own storage, apart from the first.
    state.andValues = &second;
    state.definition = make({{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-range", "(0;3;1)"}});
    fillStorage(first, {{1.0}}, {});
    fillStorage(second, {{2.0}}, {});
    EXPECT_TRUE(state.isEngaged(0));
    fillStorage(second, {{3.0}}, {});
    // 3 is outside the open range (0;3), so the pair fails even though the first value matches.
    EXPECT_FALSE(state.isEngaged(0));
    fillStorage(first, {{0.0}}, {});
    fillStorage(second, {{1.0}}, {});
    // The first value 0 no longer equals 1, so the pair fails although 1 lies inside (0;3).
    EXPECT_FALSE(state.isEngaged(0));
    state.definition =
        make({{"param", "p"}, {"value", "1"}, {"and-param", "q"}, {"and-value", "1"}, {"is-inverted", "true"}});
    // The first value is still 0 and the second is 1; with is-inverted the expected result is
    // engaged.
    EXPECT_TRUE(state.isEngaged(0));
}
