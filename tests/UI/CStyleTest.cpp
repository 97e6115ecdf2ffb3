// The style object: the fourteen derived attributes over its six switches,
// the defaults of missing switch colours, repainting the open windows, the
// scheme references that follow it, and the palette's event.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "UI/EditorCreators.h"
#include "UI/CDynamicColor.h"
#include "UI/CStyle.h"
#include "UI/WindowTestSupport.h"

namespace {

class CStyleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        registerTestCreators(editor::kViewCreators);
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        WindowTest::TearDown();
        log.reset();
    }

    // A switch colour of the palette at a brightness, enabled as the
    // palette enables its colours.
    CDynamicColor* switchColor(const char* name, const char* brightness) {
        auto* color = dynamic_cast<CDynamicColor*>(
            child(palette, name, "test:view-color",
                  {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"tone", "808080"}, {"brightness", brightness}}));
        if (!color) return nullptr;
        color->enabled = true;
        EXPECT_EQ(takeErrorText(color->recompute()), "") << name;
        return color;
    }
    void setBrightness(CDynamicColor* color, const char* brightness) {
        ASSERT_EQ(set(color, "brightness", brightness), "");
    }
    // The root view of a window, for views that need one.
    CView* windowRoot() {
        TestWindow* w = window("main");
        return w ? w->getRootView() : nullptr;
    }
    CStyle* makeStyle() { return dynamic_cast<CStyle*>(child(ui, "style", "ui:style")); }

    std::unique_ptr<LogCapture> log;
};

// An expected attribute: a text, or a value of a kind.
struct Int {
    int value;
};
struct Real {
    double value;
};
using StyleExpected = std::variant<const char*, Int, Real>;

const char* const kNames[14] = {
    "title-frame-spread",        "title-frame-caption-border", "title-frame-spread-overlays",
    "meter-inner-border",        "meter-inner-border-spread",  "meter-inner-border-spread2",
    "is-global-light-hidden",    "is-shadow-hidden",           "overlay-gradient-opacity",
    "scroller-shadow-opacity",   "overlay-texture-opacity",    "overlay-texture-opacity-bg",
    "panel-color",               "panel-gradient-color",
};

void expectAttributes(CStyle* style, const StyleExpected (&expected)[14]) {
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(kNames[i]);
        const CAttrValue* value = style->attributes().findAttr(kNames[i]);
        ASSERT_NE(value, nullptr);
        if (const auto* text = std::get_if<const char*>(&expected[i])) {
            EXPECT_EQ(utf8(style->getAttrStr(kNames[i])), *text);
        } else if (const auto* integer = std::get_if<Int>(&expected[i])) {
            EXPECT_EQ(value->kind(), CAttrValue::kInt);
            EXPECT_EQ(style->getAttrInt(kNames[i]), integer->value);
        } else {
            EXPECT_EQ(value->kind(), CAttrValue::kReal);
            EXPECT_DOUBLE_EQ(style->getAttrDouble(kNames[i]), std::get<Real>(expected[i]).value);
        }
    }
}

// Brightness above 0 is on, exactly 0 (or below) off; the booleans come
// from the style's own attributes.
TEST_F(CStyleTest, TheSwitchesGiveTheFourteenAttributes) {
    CDynamicColor* flat = switchColor("FlatPanels", "0");
    CDynamicColor* larger = switchColor("LargerPanelBorder", "0");
    CDynamicColor* meter = switchColor("MeterInnerBorder", "0");
    CStyle* style = makeStyle();
    ASSERT_TRUE(flat && larger && meter && style);

    struct Row {
        const char* flat;  // brightness of the three colours
        const char* larger;
        const char* meter;
        const char* shadows;
        const char* spotlight;
        const char* textures;
        StyleExpected expected[14];
    };
    const Row rows[] = {
        {"0", "0", "0", "false", "false", "false",
         {"1", "B5.5", "-1", "0", "2", "4", Int{1}, Int{1}, Real{1.0}, Real{0.0}, Real{0.33}, Real{0.0},
          "RealisticPanel", "RealisticPanelGradient"}},
        {"3", "0.01", "2", "true", "true", "true",
         {"0.25", "B4", "-1.75", "1", "3", "5", Int{0}, Int{0}, Real{0.0}, Real{0.33}, Real{0.75}, Real{1.0}, "Panel",
          "PanelGradient"}},
        {"0", "0", "1", "false", "true", "false",
         {"1", "B5.5", "-1", "1", "3", "5", Int{0}, Int{1}, Real{0.66}, Real{0.0}, Real{0.33}, Real{0.0},
          "RealisticPanel", "RealisticPanelGradient"}},
        {"1", "1", "-1", "true", "false", "false",
         {"0.25", "B4", "-1.75", "0", "2", "4", Int{1}, Int{0}, Real{0.0}, Real{0.33}, Real{0.0}, Real{0.0}, "Panel",
          "RealisticPanelGradient"}},
        {"0", "0", "0", "true", "false", "true",
         {"1", "B5.5", "-1", "0", "2", "4", Int{1}, Int{0}, Real{1.0}, Real{0.33}, Real{1.0}, Real{1.0}, "Panel",
          "PanelGradient"}},
        {"0.5", "0", "0", "false", "true", "false",
         {"1", "B5.5", "-1", "0", "2", "4", Int{0}, Int{1}, Real{0.0}, Real{0.0}, Real{0.0}, Real{0.0}, "Panel",
          "RealisticPanelGradient"}},
        {"0", "1", "0", "false", "true", "true",
         {"0.25", "B4", "-1.75", "0", "2", "4", Int{0}, Int{1}, Real{0.66}, Real{0.0}, Real{1.0}, Real{1.0}, "Panel",
          "PanelGradient"}},
        {"1", "0", "1", "false", "false", "true",
         {"1", "B5.5", "-1", "1", "3", "5", Int{1}, Int{1}, Real{0.0}, Real{0.0}, Real{0.75}, Real{1.0}, "Panel",
          "PanelGradient"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.flat) + " " + row.larger + " " + row.meter + " " + row.shadows + " " +
                     row.spotlight + " " + row.textures);
        setBrightness(flat, row.flat);
        setBrightness(larger, row.larger);
        setBrightness(meter, row.meter);
        ASSERT_EQ(set(style, "ui-shadows", row.shadows), "");
        ASSERT_EQ(set(style, "ui-spotlight", row.spotlight), "");
        ASSERT_EQ(set(style, "ui-textures", row.textures), "");
        expectAttributes(style, row.expected);
    }
}

// Without switch colours the palette counts as flat panels, without larger
// borders and without the meter's inner border; no message.
TEST_F(CStyleTest, MissingSwitchColoursTakeTheirDefaults) {
    CStyle* style = makeStyle();
    ASSERT_NE(style, nullptr);
    log->clear();
    ASSERT_EQ(set(style, "ui-textures", "false"), "");
    expectAttributes(style, {"1", "B5.5", "-1", "0", "2", "4", Int{1}, Int{1}, Real{0.0}, Real{0.0}, Real{0.0},
                             Real{0.0}, "Panel", "RealisticPanelGradient"});
    EXPECT_TRUE(log->lines.empty()) << log->lines.front();
}

// "ui-flat-panels" is never read: setting it applies the current switches,
// whatever its value, and repaints every open window.
TEST_F(CStyleTest, SettingFlatPanelsOnlyAppliesAgain) {
    CDynamicColor* flat = switchColor("FlatPanels", "1");
    TestWindow* a = window("a");
    TestWindow* b = window("b");
    CStyle* style = makeStyle();
    ASSERT_TRUE(flat && a && b && style);
    ASSERT_EQ(set(style, "ui-flat-panels", "false"), "");
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    // The palette has not announced this change: only an application
    // shows it.
    setBrightness(flat, "0");
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    a->getRootView()->clearRepaintMarks();
    b->getRootView()->clearRepaintMarks();
    ASSERT_EQ(set(style, "ui-flat-panels", "true"), "");
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 1.0);
    EXPECT_EQ(utf8(style->getAttrStr("panel-color")), "RealisticPanel");
    EXPECT_TRUE(a->getRootView()->needsRepaint());
    EXPECT_TRUE(b->getRootView()->needsRepaint());
}

// A window name whose object has gone is skipped, an object of that name
// whose parent is no view is left alone, and the windows after them are
// still repainted.
TEST_F(CStyleTest, StaleWindowNamesAreSkipped) {
    TestWindow* gone = window("gone");
    TestWindow* replaced = window("replaced");
    TestWindow* last = window("last");
    CStyle* style = makeStyle();
    ASSERT_TRUE(gone && replaced && last && style);
    ASSERT_EQ(shared->getOpenWindows().count(), 3);
    // The windows never tell the shared data that they closed.
    CObject::destroy(gone->getRootView());
    CObject::destroy(replaced->getRootView());
    CObject* holder = plain(ui, "replaced");
    ASSERT_NE(plain(holder, "window"), nullptr);
    ASSERT_EQ(shared->getOpenWindows().count(), 3);
    last->getRootView()->clearRepaintMarks();
    ASSERT_EQ(set(style, "ui-shadows", "true"), "");
    EXPECT_TRUE(last->getRootView()->needsRepaint());
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 0);
}

// Without the window shared data the attributes are still set; the missing
// object is reported once, not at every application.
TEST_F(CStyleTest, WithoutWindowSharedDataTheRepaintIsSkippedAndReportedOnce) {
    CStyle* style = makeStyle();
    ASSERT_NE(style, nullptr);
    CObject::destroy(sharedData);
    sharedData = nullptr;
    shared = nullptr;
    log->clear();
    ASSERT_EQ(set(style, "ui-spotlight", "true"), "");
    ASSERT_EQ(set(style, "ui-spotlight", "false"), "");
    EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), 1);
    int reports = 0;
    for (const std::string& line : log->lines) reports += line.find("ui.window-shared-data") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// A view attribute that refers to the style follows a toggled setting; an
// edit of a switch colour that the palette announces restyles at once.
TEST_F(CStyleTest, SchemeReferencesAndPaletteEditsFollowTheStyle) {
    CDynamicColor* flat = switchColor("FlatPanels", "0");
    CStyle* style = makeStyle();
    ASSERT_TRUE(flat && style);
    ASSERT_EQ(set(style, "ui-textures", "false"), "");
    CView* panel = view(windowRoot(), "panel", {{"panel-name", "{*/ui.style panel-color}"}});
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(utf8(panel->getAttrStr("panel-name")), "RealisticPanel");
    ASSERT_EQ(set(style, "ui-textures", "true"), "");
    EXPECT_EQ(utf8(panel->getAttrStr("panel-name")), "Panel");
    ASSERT_EQ(set(style, "ui-textures", "false"), "");
    EXPECT_EQ(utf8(panel->getAttrStr("panel-name")), "RealisticPanel");

    palette->setState(CObject::kStateBuilt);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 1.0);
    setBrightness(flat, "2");
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(utf8(panel->getAttrStr("panel-name")), "Panel");
}

}  // namespace
