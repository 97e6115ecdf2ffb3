// The range lookup of the knob and the lamp meter: a named range, the
// view's current range (its shown state's, else "image-set-range"), and
// (0, -1) for what is not there, without a log line.

#include "UI/ControlTestSupport.h"
#include "UI/CViewStateData.h"
#include "UI/Controls/CImageSetRange.h"

namespace {

class CImageSetRangeTest : public ControlTest {};

TEST_F(CImageSetRangeTest, FindsNamedAndCurrentRanges) {
    ASSERT_NE(openWindow(), nullptr);
    // Thirteen 2 x 2 frames with four ranges; "Empty" runs from 6 to 5, so its last lies below its
    // first.
    ASSERT_NE(solidSet("is-r", std::vector<SolidFrame>(13, SolidFrame{2, 2, 0x808080}),
                       {{"A", 3, 5}, {"B", 7, 8}, {"C", 10, 12}, {"Empty", 6, 5}}),
              nullptr);
    // "bare" names range "B" but has no image set, so every lookup on it must give (0, -1).
    CView* v = view(main, "v", {{"image-set", "ui.is-r"}, {"image-set-range", "B"}, {"has-view-states", "true"}});
    CView* bare = view(main, "bare", {{"image-set-range", "B"}});
    ASSERT_NE(v, nullptr);
    ASSERT_NE(bare, nullptr);
    // The const_cast lets each case write the shown state's range before the lookup.
    auto* states = const_cast<CViewStateData*>(v->getStateData());
    ASSERT_NE(states, nullptr);
    // Cleared so that the final check sees only what the lookups logged.
    log->clear();

    struct Case {
        CView* view;
        const char* stateRange;
        const char* name;
        std::int32_t first, last;
    };
    // A given name wins over the state ("C" with "A" gives A); with no name the state's range is
    // used, else the view's "B".
    const Case cases[] = {
        {v, "", "A", 3, 5},           {v, "", "", 7, 8},        {v, "C", "", 10, 12},  {v, "C", "A", 3, 5},
        {v, "", "Missing", 0, -1},    {v, "Missing", "", 0, -1}, {v, "", "Empty", 6, 5}, {bare, "", "A", 0, -1},
        {bare, "", "", 0, -1},
    };
    for (const Case& c : cases) {
        states->shown.imageSetRange = CString(c.stateRange);
        const CImageSetRange r = CImageSetRange::find(*c.view, CString(c.name));
        EXPECT_EQ(r.first, c.first) << c.stateRange << " / " << c.name;
        EXPECT_EQ(r.last, c.last) << c.stateRange << " / " << c.name;
        EXPECT_EQ(r.isEmpty(), c.last < c.first);
        // The count is last - first + 1, so "C" (10, 12) gives 3, while "Empty" (6, 5) and (0, -1)
        // give 0.
        EXPECT_EQ(r.count(), c.last < c.first ? 0 : c.last - c.first + 1);
    }
    EXPECT_TRUE(log->lines.empty()) << (log->lines.empty() ? "" : log->lines.front());
}

}  // namespace
