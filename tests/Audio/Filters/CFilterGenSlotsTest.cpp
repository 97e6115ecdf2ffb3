/*
 * Checks the index-to-pointer slot table. A negative index is ignored, and an unplaced or
 * out-of-range index reads as null. The count is one past the highest placed index: slots 0 and 2
 * give 3, and this stays 3 after slot 2 is replaced.
 */
#include <gtest/gtest.h>

#include "Audio/Filters/CFilterGenSlots.h"

TEST(CFilterGenSlots, GapsDuplicatesAndOutOfRange) {
    int item0 = 0, item2 = 2, item2b = 22, itemNeg = -1;
    CFilterGenSlots<int> slots;
    slots.place(0, &item0);
    slots.place(2, &item2);
    slots.place(-1, &itemNeg);  // ignored
    EXPECT_EQ(slots.getCount(), 3);

    const struct {
        int index;
        int* item;
    } cases[] = {{0, &item0}, {1, nullptr}, {2, &item2}, {3, nullptr}, {-1, nullptr}, {1000, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(slots.get(c.index), c.item) << c.index;

    slots.place(2, &item2b);  // a later item with the same index wins
    EXPECT_EQ(slots.get(2), &item2b);
    EXPECT_EQ(slots.getCount(), 3);
    slots.clear();
    EXPECT_EQ(slots.get(0), nullptr);
}
