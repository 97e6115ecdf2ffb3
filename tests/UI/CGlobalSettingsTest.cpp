// The global settings: the precision curves, the other fields, and values
// that do not convert.

#include "UI/CGlobalSettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/ObjectTestSupport.h"

namespace {

// Sets attributes on a CGlobalSettings object by name and checks the typed fields they fill. Each
// precision field starts at 0 and moves geometrically between two ends as its attribute goes from
// 0 to 1. The flags and the frame rate read from text, and text that does not convert gives false
// or 0.
const CCreatorTableEntry kGlobalSettingsTestCreators[] = {
    creatorRow<CGlobalSettings>("test:gsettings"),
    TRV_CREATOR_END,
};

class CGlobalSettingsTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kGlobalSettingsTestCreators);
        settings = static_cast<CGlobalSettings*>(makeChild(root, "test:gsettings", "global-settings"));
    }
    // Every set is expected to succeed, including texts such as "much" that do not convert.
    void set(const char* name, const char* text) {
        EXPECT_EQ(takeErrorText(settings->setAttribute(CString(name), CString(text), true)), "");
    }
    CGlobalSettings* settings = nullptr;
};

TEST_F(CGlobalSettingsTest, PrecisionsFollowTheirCurves) {
    EXPECT_EQ(settings->dragPrecision, 0.0) << "before any attribute";
    EXPECT_EQ(settings->mouseWheelPrecision, 0.0);
    EXPECT_EQ(settings->shiftKeyPrecision, 0.0);

    struct Case {
        const char* attr;
        const char* text;
        double expected;
        const double CGlobalSettings::*field;
    };
    // Each expected value is start times (end/start) to the power x. For drag at 0.5: 0.05 *
    // (0.001/0.05)^0.5 = 0.05 * sqrt(0.02), about 0.00707. "much" reads as 0 and so gives the
    // start value 0.05.
    const Case cases[] = {
        {"drag-precision", "0", 0.05, &CGlobalSettings::dragPrecision},
        {"drag-precision", "0.5", 0.05 * std::sqrt(0.02), &CGlobalSettings::dragPrecision},  // 0.00707...
        {"drag-precision", "1", 0.001, &CGlobalSettings::dragPrecision},
        {"drag-precision", "much", 0.05, &CGlobalSettings::dragPrecision},
        {"mouse-wheel-precision", "0", 0.2, &CGlobalSettings::mouseWheelPrecision},
        {"mouse-wheel-precision", "1", 0.005, &CGlobalSettings::mouseWheelPrecision},
        {"mouse-wheel-precision", "0.25", 0.2 * std::pow(0.025, 0.25), &CGlobalSettings::mouseWheelPrecision},
        {"shift-key-precision", "0", 2.0 / 3.0, &CGlobalSettings::shiftKeyPrecision},
        {"shift-key-precision", "1", 0.1, &CGlobalSettings::shiftKeyPrecision},
        {"shift-key-precision", "0.5", 1.0 / (1.5 * std::sqrt(20.0 / 3.0)), &CGlobalSettings::shiftKeyPrecision},
    };
    for (const Case& c : cases) {
        set(c.attr, c.text);
        // The tolerance is relative, 1e-12 of the expected value.
        EXPECT_NEAR(settings->*c.field, c.expected, c.expected * 1e-12) << c.attr << " " << c.text;
    }
}

// Three flags start true and tabletMode starts false. "1" counts as true, "yes please" as false,
// and a frame rate that does not convert becomes 0.
TEST_F(CGlobalSettingsTest, FlagsAndTheFrameRate) {
    EXPECT_TRUE(settings->isCurveDragAddsPoints);
    EXPECT_TRUE(settings->showKnobLabels);
    EXPECT_TRUE(settings->showVirtualKeyboard);
    EXPECT_FALSE(settings->tabletMode);
    set("tablet-mode", "true");
    set("show-knob-labels", "false");
    set("radial-knob-mode", "1");
    set("is-mouse-wheel-on-lists", "yes please");
    set("frames-per-second", "60");
    EXPECT_TRUE(settings->tabletMode);
    EXPECT_FALSE(settings->showKnobLabels);
    EXPECT_TRUE(settings->radialKnobMode);
    EXPECT_FALSE(settings->isMouseWheelOnLists) << "not a boolean: false";
    EXPECT_EQ(settings->framesPerSecond, 60);
    set("frames-per-second", "many");
    EXPECT_EQ(settings->framesPerSecond, 0);
}

}  // namespace
