// The knob labels of KnobLabels.xml at UI scale 2: where the captions sit
// around the dial's centre (each box beyond the label circle's tangent in
// its own direction), one value, a radius of 0, a narrower arc, small
// circles (every third slot, no backdrop), and captions released and made
// as the number of values changes. Each letter of the block font is 12 x 20
// pixels at this scale, so a caption's centre is its corner plus (6, 10).
//
// Dial: 120 x 120 pixels at (100, 80), centre (0.5, 0.4); labels at
// (110, 90): the centre lies at (60 - 10, 48 - 10) = (50, 38) in the labels'
// own coordinates, the label radius is 38.5 x 2 = 77 pixels.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "UI/CValueList.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/TextTestSupport.h"

namespace {

constexpr std::uint32_t kKnobLabelsBackground = 0x203040;
constexpr std::uint32_t kBackdrop = 0x80A0C0;

struct Point {
    double x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

class KnobLabelsTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        addTone("CapText", "F0F0F0");
        CFont block;
        texttest::buildFont(block);
        resources.add("label-test/block.fnt", block);
        ASSERT_NE(solidSet("is-backdrop", {{80, 80, kBackdrop}}), nullptr);
        ASSERT_NE(openWindow(2.0, 1.0, "200", "150"), nullptr);
        load("KnobLabels.xml");
    }

    CKnobLabels* labels(const char* dial) { return at<CKnobLabels>((std::string(dial) + ".labels").c_str()); }
    // Gives the labels' list these items and lays the window out.
    void setValues(CKnobLabels* l, const std::vector<const char*>& values) {
        auto* list = dynamic_cast<CValueList*>(l->findChild(CString("scale")));
        ASSERT_NE(list, nullptr);
        CStringArray items;
        for (const char* v : values) items.addCopy(CString(v));
        ASSERT_EQ(takeErrorText(list->setItems(items)), "");
        layout();
    }
    static Point centreOf(const CCaption* c) {
        const CViewRect& r = c->getLastTotalRect();
        return {r.x + r.width / 2.0, r.y + r.height / 2.0};
    }
    // Where a one-letter caption of slot i of n must be centred, in window
    // pixels: its direction t = arc (f - 1/2) clockwise from straight up,
    // u = (sin t, -cos t); its box (12 x 20) has its nearest side or corner
    // on the tangent to the circle of radius R at R u, so its centre lies
    // R + 6 |ux| + 10 |uy| from the dial's centre (160, 128) along u; the
    // box's corner is rounded to whole pixels away from the centre (to the
    // nearest pixel straight above).
    static Point expectedCentre(double f, double radius, double arcDegrees = 252.0) {
        const double t = arcDegrees * std::numbers::pi / 180.0 * (f - 0.5);
        const double ux = std::sin(t), uy = -std::cos(t);
        const double d = radius + 6.0 * std::fabs(ux) + 10.0 * std::fabs(uy);
        auto away = [](double v, double dir) {
            return std::fabs(dir) < 1e-9 ? std::round(v) : dir > 0.0 ? std::ceil(v - 1e-9) : std::floor(v + 1e-9);
        };
        return {160.0 + away(d * ux - 6.0, ux) + 6.0, 128.0 + away(d * uy - 10.0, uy) + 10.0};
    }
    // The distance from the dial's centre to the nearest point of a
    // caption's box.
    static double nearestDistance(const CCaption* c) {
        const CViewRect& r = c->getLastTotalRect();
        const double x = std::clamp(160.0, r.x, r.x + r.width);
        const double y = std::clamp(128.0, r.y, r.y + r.height);
        return std::hypot(x - 160.0, y - 128.0);
    }
    // The captions among the labels' children (released ones still count
    // until the bridge has run).
    static int captionChildren(const CKnobLabels* l) {
        int n = 0;
        for (const CObject* child : l->getChildren()) n += dynamic_cast<const CCaption*>(child) != nullptr;
        return n;
    }
};

}  // namespace

// Seven values: f = 0, 1/6, ... 1, directions -126 to 126 degrees from
// straight up in steps of 42, from the lower left over the top to the
// lower right; every box keeps outside the label circle.
TEST_F(KnobLabelsTest, SevenValuesSpreadOverTheArc) {
    CKnobLabels* l = labels("dial");
    ASSERT_NE(l, nullptr);
    setValues(l, {"A", "B", "C", "D", "E", "F", "G"});
    ASSERT_EQ(l->getLabels().count(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const CCaption* c = l->getLabels()[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(utf8(c->getAttrStr("title")), std::string(1, char('A' + i)));
        const Point got = centreOf(c);
        const Point want = expectedCentre(i / 6.0, 77.0);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_GE(nearestDistance(c), 77.0);
    }
    // The first at the lower left, the middle one above the centre, the
    // last at the lower right.
    EXPECT_LT(centreOf(l->getLabels()[0]).x, 160.0);
    EXPECT_GT(centreOf(l->getLabels()[0]).y, 128.0);
    EXPECT_EQ(centreOf(l->getLabels()[3]).x, 160.0);
    EXPECT_EQ(centreOf(l->getLabels()[3]).y, 128.0 - 77.0 - 10.0);
    EXPECT_GT(centreOf(l->getLabels()[6]).x, 160.0);
}

// A "label-arc" of 180 degrees: the ends level with the centre, their
// boxes' inner sides on the circle.
TEST_F(KnobLabelsTest, TheArcSetsHowFarTheEndsReach) {
    CKnobLabels* l = labels("half");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getLabelArc(), 180.0);
    setValues(l, {"A", "B", "C"});
    ASSERT_EQ(l->getLabels().count(), 3);
    EXPECT_EQ(l->getLabels()[0]->getLastTotalRect().x + 12.0, 160.0 - 77.0);
    EXPECT_EQ(centreOf(l->getLabels()[0]).y, 128.0);
    EXPECT_EQ(centreOf(l->getLabels()[1]), (Point{160.0, 128.0 - 77.0 - 10.0}));
    EXPECT_EQ(l->getLabels()[2]->getLastTotalRect().x, 160.0 + 77.0);
    EXPECT_EQ(centreOf(l->getLabels()[2]).y, 128.0);
    EXPECT_EQ(labels("dial")->getLabelArc(), 252.0);
}

// One value sits straight above the centre; with a radius of 0 every box
// lies on its own side of the line through the centre across its direction.
TEST_F(KnobLabelsTest, OneValueAndRadiusZero) {
    CKnobLabels* dial = labels("dial");
    CKnobLabels* flat = labels("flat");
    ASSERT_TRUE(dial && flat);
    setValues(dial, {"A"});
    ASSERT_EQ(dial->getLabels().count(), 1);
    EXPECT_EQ(centreOf(dial->getLabels()[0]), (Point{160.0, 128.0 - 77.0 - 10.0}));

    setValues(flat, {"A", "B", "C", "D", "E"});
    ASSERT_EQ(flat->getLabels().count(), 5);
    for (int i = 0; i < 5; ++i) {
        const CCaption* c = flat->getLabels()[i];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(centreOf(c), expectedCentre(i / 4.0, 0.0)) << i;
    }
}

// Small circles: slots 0, 3 and 6 of seven get captions; the backdrop
// picture is not painted (the plain dial paints it).
TEST_F(KnobLabelsTest, SmallCirclesFillEveryThirdSlotWithoutBackdrop) {
    CKnobLabels* small = labels("small");
    CKnobLabels* dial = labels("dial");
    ASSERT_TRUE(small && dial);
    setValues(small, {"A", "B", "C", "D", "E", "F", "G"});
    ASSERT_EQ(small->getLabels().count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(small->getLabels()[i] != nullptr, i % 3 == 0) << i;
    EXPECT_EQ(captionChildren(small), 3);
    EXPECT_EQ(centreOf(small->getLabels()[3]), expectedCentre(0.5, 77.0));

    for (CKnobLabels* l : {small, dial}) {
        SectorGrid grid(110, 90, 80, 80, rgbPixel(kKnobLabelsBackground));
        render(grid, {l});
        EXPECT_EQ(grid.pixel(150, 130), rgbPixel(l == small ? kKnobLabelsBackground : kBackdrop));
    }
}

// From seven values to five: the last two captions go (hidden at once,
// destroyed when the bridge runs); back to seven, two new ones come.
TEST_F(KnobLabelsTest, CaptionsFollowTheNumberOfValues) {
    CKnobLabels* l = labels("dial");
    ASSERT_NE(l, nullptr);
    setValues(l, {"A", "B", "C", "D", "E", "F", "G"});
    const CCaption* first = l->getLabels()[0];
    const CCaption* sixth = l->getLabels()[5];
    ASSERT_EQ(captionChildren(l), 7);

    setValues(l, {"V", "W", "X", "Y", "Z"});
    ASSERT_EQ(l->getLabels().count(), 5);
    EXPECT_EQ(l->getLabels()[0], first);
    EXPECT_TRUE(sixth->getAttrBool("is-hidden"));
    pump();
    EXPECT_EQ(captionChildren(l), 5);
    EXPECT_EQ(utf8(l->getLabels()[4]->getAttrStr("title")), "Z");
    // Five values: quarter steps.
    EXPECT_EQ(centreOf(l->getLabels()[1]), expectedCentre(0.25, 77.0));

    setValues(l, {"A", "B", "C", "D", "E", "F", "G"});
    pump();
    EXPECT_EQ(captionChildren(l), 7);
    EXPECT_EQ(centreOf(l->getLabels()[6]), expectedCentre(1.0, 77.0));
}
