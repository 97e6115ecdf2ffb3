// The colour picker in a real editor window on the headless platform
// (ColorPicker.xml): loading a colour into the controls, the writes of the
// timer tick, the field and the strip under the pointer at display scales
// 1 and 2, the typed readout, and what happens without a colour.

#include <string>
#include <vector>

#include "UI/CDynamicColor.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/ReadOutAltTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"

namespace {

// "test:cp-owner": holds the picker's three UI params.
class TestPickerOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(TestPickerOwner, CObject)
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestPickerOwner)
TRV_CLASS_INFO_END

namespace {

// List indices of ColorPicker.xml.
enum Item { kHeading = 0, kTone, kFixed, kSwitch, kRange, kFlat, kLost };

class CColorPickerTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        static const CCreatorTableEntry kTable[] = {
            creatorRow<TestPickerOwner>("test:cp-owner"),
            TRV_CREATOR_END,
        };
        registerTestCreators(kTable);
        ASSERT_NE(solidSet("is-cp", {{4, 4, 0x808080}}), nullptr);
        // Tone: every feature; Fixed: no tone; Switch: the on/off switch;
        // Range: brightness beyond its range; Flat: no brightness range.
        color("Tone", {{"editable-features", "bcot"}, {"tone", "336699"}, {"brightness", "-5"},
                       {"editable-brightness-min", "-10"}, {"editable-brightness-max", "10"}, {"contrast", "0.25"},
                       {"opacity", "0.8"}});
        color("Fixed", {{"editable-features", "bco"}, {"tone", "808080"}, {"brightness", "0"},
                        {"editable-brightness-min", "-10"}, {"editable-brightness-max", "10"}, {"contrast", "0.5"},
                        {"opacity", "1"}});
        color("Switch", {{"editable-features", "be"}, {"tone", "ff0000"}, {"brightness", "7"},
                         {"editable-brightness-min", "-3"}, {"editable-brightness-max", "7"}, {"contrast", "0.5"},
                         {"opacity", "1"}});
        color("Range", {{"editable-features", "bt"}, {"tone", "00ff00"}, {"brightness", "40"},
                        {"editable-brightness-min", "-25"}, {"editable-brightness-max", "25"}, {"contrast", "0.5"},
                        {"opacity", "1"}});
        color("Flat", {{"editable-features", "b"}, {"tone", "0000ff"}, {"brightness", "3"}, {"contrast", "0.5"},
                       {"opacity", "1"}});
    }

    CDynamicColor* color(const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
        CAttrMap map;
        map.getOrCreate("palette")->value.setFromText(CString("ui.palette"));
        map.getOrCreate("gradient-size")->value.setFromText(CString("1"));
        for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
        CDynamicColor* made = nullptr;
        EXPECT_EQ(takeErrorText(palette->createChild(&made, CString("ui:dynamic-color"), CString(name), false,
                                                     nullptr, &map)),
                  "")
            << name;
        if (!made) return nullptr;
        made->enabled = true;
        EXPECT_EQ(takeErrorText(made->recompute()), "") << name;
        return made;
    }
    CDynamicColor* colorNamed(const char* name) {
        return dynamic_cast<CDynamicColor*>(palette->findChild(CString(name)));
    }

    // The editor at a pixel ratio (= display scale) with the picker.
    CColorPicker* open(double ratio) {
        openEditor(ratio, 400, 300);
        load("ColorPicker.xml");
        frame();
        picker = at<CColorPicker>("picker");
        return picker;
    }
    // The list's selection moves to an item.
    std::string select(int index) {
        CTextView* list = at<CTextView>("picker.list");
        list->getTextWrapper()->selectedParagraph = index;
        return takeErrorText(list->fireEvent(CString("selected-paragraph-changed"), false));
    }
    std::string tick() {
        std::string error = takeErrorText(at<CUpdateTimer>("timer")->tick());
        frame();
        return error;
    }
    CUIParam* param(const char* name) { return at<CUIParam>((std::string("owner.") + name).c_str()); }
    double shownValue(const char* name) { return param(name)->getAttrDouble("shared-attribute-value"); }
    // A control moved by the user.
    void move(const char* name, double value) {
        ASSERT_EQ(takeErrorText(param(name)->setSimpleValue(value)), "");
    }
    std::string readoutText() { return utf8(at<CReadOut>("picker.readout")->getAttrStr("title")); }
    std::string tone(const char* name) { return utf8(colorNamed(name)->getAttrStr("tone")); }

    CPicture* field() { return at<CPicture>("picker.grad-frame.grad"); }
    CPicture* strip() { return at<CPicture>("picker.hue-frame.hue"); }
    // Press and release at a point of a picture, in its device pixels.
    void clickAt(CView* view, double x, double y) {
        press(view, x, y);
        release();
    }
    int linesWith(const std::string& text) {
        int n = 0;
        for (const std::string& line : log->lines) n += line.find(text) != std::string::npos;
        return n;
    }

    CColorPicker* picker = nullptr;
};

// Without a selected colour everything is pending after start-up; the first
// tick drops it with one "target null" line and writes nothing.
TEST_F(CColorPickerTest, WithoutAColourTheFirstTickDropsWhatIsPending) {
    ASSERT_NE(open(1.0), nullptr);
    for (auto flag : {CColorPicker::kPendingBrightness, CColorPicker::kPendingContrast, CColorPicker::kPendingSwitch,
                      CColorPicker::kPendingOpacity}) {
        EXPECT_TRUE(picker->isPending(flag));
    }
    EXPECT_EQ(picker->editedColor(), nullptr);
    log->clear();
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(linesWith("target null"), 1);
    EXPECT_EQ(linesWith("ui.main.picker"), 1);
    for (auto flag : {CColorPicker::kPendingBrightness, CColorPicker::kPendingContrast, CColorPicker::kPendingSwitch,
                      CColorPicker::kPendingOpacity, CColorPicker::kPendingTone}) {
        EXPECT_FALSE(picker->isPending(flag));
    }
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(linesWith("target null"), 1);
    // A press in the field, a typed text: nothing to edit, no error.
    clickAt(field(), 10.0, 10.0);
    EXPECT_FALSE(picker->isPending(CColorPicker::kPendingTone));
    EXPECT_EQ(takeErrorText(at<CReadOut>("picker.readout")->fireEvent(CString("text-changed"), false)), "");
}

// A heading or a place outside the list keeps the colour; a name the
// palette lacks binds nothing that can be written.
TEST_F(CColorPickerTest, HeadingsKeepTheColourAndAnUnknownNameWritesNothing) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kTone), "");
    ASSERT_EQ(picker->editedColor(), colorNamed("Tone"));
    EXPECT_EQ(readoutText(), "336699");
    for (int index : {int(kHeading), 42, -1}) {
        ASSERT_EQ(select(index), "");
        EXPECT_EQ(picker->editedColor(), colorNamed("Tone"));
        EXPECT_EQ(readoutText(), "336699");
    }
    ASSERT_EQ(select(kLost), "");
    EXPECT_EQ(picker->editedColor(), nullptr);
    move("opacity", 0.5);
    log->clear();
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(linesWith("target null"), 1);
    EXPECT_DOUBLE_EQ(colorNamed("Tone")->getAttrDouble("opacity"), 0.8);
}

// What a loaded colour shows: its tone, brightness within its range (0
// without a range, clamped beyond it), 1 - contrast, opacity, the switch,
// and which parts are shown, hidden or transparent.
TEST_F(CColorPickerTest, ALoadedColourShowsItsValuesAndFeatures) {
    ASSERT_NE(open(1.0), nullptr);
    struct Row {
        Item item;
        const char* tone;
        double brightness, contrast, opacity;
        int bright;
        int toneShown;        // field and strip opacity, selectors shown
        int brightnessGroup;  // opacity of the brightness and switch groups
        int contrastGroup, opacityGroup;
        int switchShown;  // brightness group hidden, switch group shown
    };
    const Row rows[] = {
        {kTone, "336699", 0.25, 0.75, 0.8, 0, 1, 1, 1, 1, 0},
        {kFixed, "808080", 0.5, 0.5, 1.0, 0, 0, 1, 1, 1, 0},
        {kSwitch, "ff0000", 1.0, 0.5, 1.0, 1, 0, 1, 0, 0, 1},
        {kRange, "00ff00", 1.0, 0.5, 1.0, 1, 1, 1, 0, 0, 0},
        {kFlat, "0000ff", 0.0, 0.5, 1.0, 1, 0, 1, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.item));
        ASSERT_EQ(select(row.item), "");
        EXPECT_EQ(readoutText(), row.tone);
        EXPECT_DOUBLE_EQ(shownValue("brightness"), row.brightness);
        EXPECT_DOUBLE_EQ(shownValue("contrast"), row.contrast);
        EXPECT_DOUBLE_EQ(shownValue("opacity"), row.opacity);
        EXPECT_EQ(at<CButton>("picker.enabled.checkbox")->isActive(), row.bright != 0);
        EXPECT_EQ(at<CView>("picker.enabled")->getAttrInt("checked"), row.bright);
        EXPECT_EQ(field()->getAttrInt("opacity"), row.toneShown);
        EXPECT_EQ(strip()->getAttrInt("opacity"), row.toneShown);
        EXPECT_EQ(at<CView>("picker.grad-frame.grad-selector")->getAttrInt("is-hidden"), 1 - row.toneShown);
        EXPECT_EQ(at<CView>("picker.hue-frame.hue-selector")->getAttrInt("is-hidden"), 1 - row.toneShown);
        EXPECT_EQ(at<CView>("picker.tone")->getAttrInt("opacity"), row.toneShown);
        EXPECT_EQ(at<CView>("picker.brightness")->getAttrInt("opacity"), row.brightnessGroup);
        EXPECT_EQ(at<CView>("picker.enabled")->getAttrInt("opacity"), row.brightnessGroup);
        EXPECT_EQ(at<CView>("picker.contrast")->getAttrInt("opacity"), row.contrastGroup);
        EXPECT_EQ(at<CView>("picker.opacity")->getAttrInt("opacity"), row.opacityGroup);
        EXPECT_EQ(at<CView>("picker.brightness")->getAttrInt("is-hidden"), row.switchShown);
        EXPECT_EQ(at<CView>("picker.enabled")->getAttrInt("is-hidden"), 1 - row.switchShown);
    }
}

// Each control's change waits for the tick: brightness within the range,
// rounded half away from zero to an integer; 1 - the contrast control; the
// opacity; no brightness write without a range.
TEST_F(CColorPickerTest, TheTickWritesThePendingControls) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kRange), "");
    ASSERT_EQ(tick(), "");
    CDynamicColor* range = colorNamed("Range");
    struct Case {
        double control;
        int brightness;
    } cases[] = {{0.5, 0}, {0.51, 1}, {0.25, -13}, {0.0, -25}, {0.49, -1}, {0.29, -11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        move("brightness", c.control);
        EXPECT_TRUE(picker->isPending(CColorPicker::kPendingBrightness));
        EXPECT_EQ(tick(), "");
        const CAttrValue* written = range->attributes().findAttr("brightness");
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->kind(), CAttrValue::kInt);
        EXPECT_EQ(range->getAttrInt("brightness"), c.brightness);
    }

    ASSERT_EQ(select(kTone), "");
    CDynamicColor* toned = colorNamed("Tone");
    move("contrast", 0.6);
    move("opacity", 0.3);
    EXPECT_DOUBLE_EQ(toned->getAttrDouble("contrast"), 0.25);
    EXPECT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(toned->getAttrDouble("contrast"), 0.4);
    EXPECT_DOUBLE_EQ(toned->getAttrDouble("opacity"), 0.3);
    EXPECT_EQ(tone("Tone"), "336699");

    ASSERT_EQ(select(kFlat), "");
    move("brightness", 0.7);
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(colorNamed("Flat")->getAttrInt("brightness"), 3);
}

// A brightness beyond the range shows at the control's end; the next
// pending write (here the one pending since start-up) stores the end of the
// range.
TEST_F(CColorPickerTest, ABrightnessBeyondTheRangeIsStoredClamped) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kRange), "");
    EXPECT_DOUBLE_EQ(shownValue("brightness"), 1.0);
    EXPECT_DOUBLE_EQ(colorNamed("Range")->getAttrDouble("brightness"), 40.0);
    EXPECT_TRUE(picker->isPending(CColorPicker::kPendingBrightness));
    ASSERT_EQ(tick(), "");
    EXPECT_EQ(colorNamed("Range")->getAttrInt("brightness"), 25);
    EXPECT_FALSE(picker->isPending(CColorPicker::kPendingBrightness));
}

// The switch writes the range's maximum or minimum at the next tick.
TEST_F(CColorPickerTest, TheSwitchWritesTheEndsOfTheRange) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kSwitch), "");
    ASSERT_EQ(tick(), "");
    CDynamicColor* toggled = colorNamed("Switch");
    CButton* box = at<CButton>("picker.enabled.checkbox");
    ASSERT_EQ(set(box, "is-active", "0"), "");
    EXPECT_TRUE(picker->isPending(CColorPicker::kPendingSwitch));
    EXPECT_DOUBLE_EQ(toggled->getAttrDouble("brightness"), 7.0);
    EXPECT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(toggled->getAttrDouble("brightness"), -3.0);
    EXPECT_FALSE(toggled->bright);
    ASSERT_EQ(set(box, "is-active", "1"), "");
    EXPECT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(toggled->getAttrDouble("brightness"), 7.0);
    // The brightness control has no say for a switch colour.
    move("brightness", 0.0);
    EXPECT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(toggled->getAttrDouble("brightness"), 7.0);
}

// A reload keeps pending brightness and switch changes and drops pending
// contrast, opacity and tone.
TEST_F(CColorPickerTest, PendingBrightnessAndSwitchSurviveAReload) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kTone), "");
    ASSERT_EQ(tick(), "");
    move("brightness", 1.0);
    move("contrast", 0.9);
    ASSERT_EQ(set(at<CButton>("picker.enabled.checkbox"), "is-active", "1"), "");
    clickAt(field(), 5.0, 5.0);
    // The colour changes elsewhere and the palette reloads the picker.
    ASSERT_EQ(set(colorNamed("Tone"), "brightness", "2.4"), "");
    ASSERT_EQ(takeErrorText(palette->fireEvent(CString("palette-updated-from-param"), false)), "");
    EXPECT_TRUE(picker->isPending(CColorPicker::kPendingBrightness));
    EXPECT_TRUE(picker->isPending(CColorPicker::kPendingSwitch));
    EXPECT_FALSE(picker->isPending(CColorPicker::kPendingContrast));
    EXPECT_FALSE(picker->isPending(CColorPicker::kPendingTone));
    // The reload showed the colour again; the brightness write still comes
    // at the tick, from the reloaded control: 2.4 becomes the integer 2.
    EXPECT_DOUBLE_EQ(shownValue("contrast"), 0.75);
    EXPECT_DOUBLE_EQ(shownValue("brightness"), 0.62);
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(colorNamed("Tone")->attributes().findAttr("brightness")->kind(), CAttrValue::kInt);
    EXPECT_EQ(colorNamed("Tone")->getAttrInt("brightness"), 2);
    EXPECT_DOUBLE_EQ(colorNamed("Tone")->getAttrDouble("contrast"), 0.25);
    EXPECT_EQ(tone("Tone"), "336699");
}

// Loading a colour moves the switch to its bright flag, which is no edit:
// a switch colour between the ends of its range keeps its brightness.
TEST_F(CColorPickerTest, LoadingAColourWritesNoSwitch) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(set(colorNamed("Switch"), "brightness", "2"), "");
    ASSERT_EQ(select(kTone), "");
    ASSERT_EQ(tick(), "");
    ASSERT_FALSE(at<CButton>("picker.enabled.checkbox")->isActive());
    ASSERT_EQ(select(kSwitch), "");
    EXPECT_TRUE(at<CButton>("picker.enabled.checkbox")->isActive());
    EXPECT_FALSE(picker->isPending(CColorPicker::kPendingSwitch));
    EXPECT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(colorNamed("Switch")->getAttrDouble("brightness"), 2.0);
}

// The field at display scales 1 and 2: its left edge is white at the top and
// black at the bottom for every hue, its top-right corner the pure hue; the
// selector is centred on the point.
TEST_F(CColorPickerTest, TheFieldGivesTheToneOfItsPoint) {
    for (double k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        ASSERT_NE(open(k), nullptr);
        ASSERT_EQ(select(kTone), "");
        struct Case {
            double hueY;  // strip point, layout units from the top
            double x, y;  // field point, layout units
            const char* tone;
        } cases[] = {
            {0.0, 0.0, 0.0, "ffffff"},     {0.0, 0.0, 256.0, "000000"},   {0.0, 256.0, 0.0, "ff0000"},
            {256.0, 0.0, 0.0, "ffffff"},   {256.0, 0.0, 256.0, "000000"}, {256.0, 256.0, 0.0, "ff0000"},
            {128.0, 0.0, 0.0, "ffffff"},   {128.0, 256.0, 0.0, "00ffff"}, {128.0, 256.0, 128.0, "008080"},
            {128.0, 128.0, 0.0, "80ffff"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tone));
            clickAt(strip(), 5.0 * k, c.hueY * k);
            clickAt(field(), c.x * k, c.y * k);
            EXPECT_TRUE(picker->isPending(CColorPicker::kPendingTone));
            EXPECT_EQ(tick(), "");
            EXPECT_EQ(readoutText(), c.tone);
            EXPECT_EQ(tone("Tone"), c.tone);
            const CViewRect& f = field()->getLastTotalRect();
            const CViewRect& s = at<CView>("picker.grad-frame.grad-selector")->getLastTotalRect();
            EXPECT_DOUBLE_EQ(s.x, f.x + (c.x - 15.0) * k);
            EXPECT_DOUBLE_EQ(s.y, f.y + (c.y - 15.0) * k);
        }
        closeEditor();
    }
}

// A drag that leaves the field keeps the selector on the field's edge; the
// release ends it.
TEST_F(CColorPickerTest, ADragOutsideTheFieldStopsAtItsEdge) {
    for (double k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        ASSERT_NE(open(k), nullptr);
        ASSERT_EQ(select(kTone), "");
        clickAt(strip(), 5.0 * k, 0.0);
        press(field(), 100.0 * k, 100.0 * k);
        EXPECT_TRUE(picker->isDraggingField());
        moveTo(field(), -15.0 * k, 270.0 * k);
        EXPECT_DOUBLE_EQ(picker->getSaturation(), 0.0);
        EXPECT_DOUBLE_EQ(picker->getValue(), 0.0);
        frame();
        const CViewRect& f = field()->getLastTotalRect();
        const CViewRect& s = at<CView>("picker.grad-frame.grad-selector")->getLastTotalRect();
        EXPECT_DOUBLE_EQ(s.x, f.x - 15.0 * k);
        EXPECT_DOUBLE_EQ(s.y, f.y + 241.0 * k);
        moveTo(field(), 300.0 * k, -10.0 * k);
        EXPECT_DOUBLE_EQ(picker->getSaturation(), 1.0);
        EXPECT_DOUBLE_EQ(picker->getValue(), 1.0);
        release();
        EXPECT_FALSE(picker->isDraggingField());
        moveTo(field(), 10.0 * k, 10.0 * k);
        EXPECT_DOUBLE_EQ(picker->getSaturation(), 1.0);
        EXPECT_EQ(tick(), "");
        EXPECT_EQ(readoutText(), "ff0000");
        closeEditor();
    }
}

// A colour without an editable tone: presses on the field and the strip
// start nothing, and no tone is ever written.
TEST_F(CColorPickerTest, AColourWithoutToneSwallowsPresses) {
    for (double k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        ASSERT_NE(open(k), nullptr);
        ASSERT_EQ(select(kFixed), "");
        ASSERT_EQ(tick(), "");
        press(field(), 20.0 * k, 200.0 * k);
        EXPECT_FALSE(picker->isDraggingField());
        release();
        press(strip(), 5.0 * k, 100.0 * k);
        EXPECT_FALSE(picker->isDraggingHue());
        release();
        EXPECT_FALSE(picker->isPending(CColorPicker::kPendingTone));
        EXPECT_EQ(tick(), "");
        EXPECT_EQ(tone("Fixed"), "808080");
        EXPECT_EQ(readoutText(), "808080");
        closeEditor();
    }
}

// A typed tone is written at once; a text that is no tone is not, and the
// readout shows the colour's tone again.
TEST_F(CColorPickerTest, ATypedToneIsWrittenOnlyWhenItParses) {
    ASSERT_NE(open(1.0), nullptr);
    ASSERT_EQ(select(kTone), "");
    CReadOut* readout = at<CReadOut>("picker.readout");
    struct Case {
        const char* typed;
        const char* colour;
        const char* shown;
    } cases[] = {{"ff8000", "ff8000", "ff8000"}, {"zz12", "ff8000", "ff8000"}, {"", "ff8000", "ff8000"},
                 {"fff", "fff", "fff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(set(readout, "title", c.typed), "");
        EXPECT_EQ(takeErrorText(readout->fireEvent(CString("text-changed"), false)), "");
        EXPECT_EQ(tone("Tone"), c.colour);
        EXPECT_EQ(readoutText(), c.shown);
    }
    // "fff" is red 0, green 15, blue 255: a reload puts hue and field there.
    ASSERT_EQ(takeErrorText(palette->fireEvent(CString("palette-updated-from-param"), false)), "");
    EXPECT_NEAR(picker->getValue(), 1.0, 1e-12);
    EXPECT_NEAR(picker->getSaturation(), 1.0, 1e-12);
    EXPECT_NEAR(picker->getHueColor()[0], 0.0, 1e-12);
    EXPECT_NEAR(picker->getHueColor()[1], 15.0 / 255.0, 1e-12);
    EXPECT_NEAR(picker->getHueColor()[2], 1.0, 1e-12);
}

// A named object that cannot be found fails the picker's build with the
// attribute's name.
TEST_F(CColorPickerTest, AMissingNamedObjectFailsTheBuild) {
    ASSERT_NE(open(1.0), nullptr);
    struct Case {
        const char* attr;
        const char* path;
    } cases[] = {{"grad", "ui.main.picker.none"}, {"update-timer", "ui.main.picker.list"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        CAttrMap attrs;
        for (const char* name : {"color-list", "color-list-object", "color-readout", "color-fill", "grad",
                                 "grad-selector", "spec", "spec-selector", "update-timer", "brightness-param",
                                 "contrast-param", "opacity-param", "enabled-checkbox", "edit-group-brightness",
                                 "edit-group-contrast", "edit-group-enabled", "edit-group-opacity", "edit-group-tone"})
            attrs.getOrCreate(name)->value.setFromText(
                CString("ui.main.picker.") + picker->getAttrStr(name).substring(1));
        attrs.getOrCreate("color-list")->value.setFromText(CString("ui.main.colors"));
        attrs.getOrCreate("update-timer")->value.setFromText(CString("ui.main.timer"));
        attrs.getOrCreate("brightness-param")->value.setFromText(CString("ui.main.owner.brightness"));
        attrs.getOrCreate("contrast-param")->value.setFromText(CString("ui.main.owner.contrast"));
        attrs.getOrCreate("opacity-param")->value.setFromText(CString("ui.main.owner.opacity"));
        attrs.getOrCreate(c.attr)->value.setFromText(CString(c.path));
        CColorPicker* other = nullptr;
        const std::string error = takeErrorText(
            main->createChild(&other, CString("ui:color-picker"), CString("other"), false, nullptr, &attrs));
        EXPECT_NE(firstLine(error).find("attribute '" + std::string(c.attr) + "'"), std::string::npos) << error;
        if (CObject* left = main->findChild(CString("other"))) CObject::destroy(left);
    }
}

}  // namespace
