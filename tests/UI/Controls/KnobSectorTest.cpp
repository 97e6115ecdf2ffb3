// Knobs painted the way the renderer splits a window: the knobs of
// Knobs.xml at UI scale 2, "a" hovered (the hover layer at 0.4 of its fade,
// translucent, and its ring of labels with their captions), "b" at another
// value, the pointer-colour knob, painted as one sector, as sectors whose
// seams cut through every knob, and as those sectors painted by the
// framework's worker pool at once. Paint only reads what prepare made, so
// the pixels are the same every way. Runs in the AddressSanitizer program
// and in the ThreadSanitizer one.

#include "UI/CUIParam.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/KnobTestSupport.h"

namespace {

constexpr std::uint32_t kKnobBackground = 0x283848;

class KnobSectorTest : public KnobWorldTest {};

}  // namespace

TEST_F(KnobSectorTest, SectorsAndThreadsPaintTheSamePixels) {
    addTone("CapText", "F0D080");
    openKnobs(2.0);
    CKnob* a = knob("a");
    CKnob* b = knob("b");
    CKnob* pointer = knob("pointer");
    ASSERT_TRUE(a && b && pointer);
    ASSERT_EQ(set(b->getUIParam(), "shared-attribute-value", "0.8"), "");
    ASSERT_EQ(event(a, "mouse-move", 0, 0), "");
    advance(60);
    ASSERT_NEAR(a->getHoverFade(), 0.4, 1e-9);
    layout();
    ASSERT_NE(a->getLabels(), nullptr);

    std::vector<CView*> views = {a, b, pointer, a->getLabels()};
    for (CCaption* caption : a->getLabels()->getLabels()) views.push_back(caption);
    ASSERT_EQ(views.size(), 4u + 7u);

    SectorGrid one(0, 0, 800, 520, rgbPixel(kKnobBackground));
    render(one, views);
    const std::vector<std::uint32_t> expected = one.pixels();
    int changed = 0;
    for (std::uint32_t p : expected) changed += p != rgbPixel(kKnobBackground);
    EXPECT_GT(changed, 3 * 80 * 80);

    SectorGrid cells(0, 0, 800, 520, 97, 61, rgbPixel(kKnobBackground));
    ASSERT_GT(cells.sectors.size(), 40u);
    render(cells, views);
    EXPECT_EQ(cells.pixels(), expected);

    for (int round = 0; round < 3; ++round) {
        SectorGrid threaded(0, 0, 800, 520, 97, 61, rgbPixel(kKnobBackground));
        render(threaded, views, true);
        ASSERT_EQ(threaded.pixels(), expected) << "round " << round;
    }
}
