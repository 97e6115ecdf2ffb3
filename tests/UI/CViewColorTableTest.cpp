// Colour tables resolved against a palette: relative and absolute names in
// colour states, the layout of the resolved colours and its bound, raw
// colours, the colour-slot child, the dirty mark and the root palette.

#include "UI/CViewColorTable.h"

#include <string>
#include <vector>

#include "Other/CColor.h"
#include "UI/CViewColorSlot.h"
#include "UI/ViewTestSupport.h"

namespace {

std::vector<std::string> viewColorTableTexts(const CStringArray& array) {
    std::vector<std::string> out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

class CViewColorTableTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        for (const char* name : {"Panel", "Panel_Hover", "PanelKnob", "PanelKnob_Hover", "Knob", "Knob_Hover",
                                 "PanelA", "PanelA_Hover", "PanelB", "PanelB_Hover", "Disabled", "DisabledText"})
            addColor(name);
    }
    // A table of its own root, on the fixture's palette, named "Panel".
    void useOwnRoot(CViewColorTable& table) {
        table.setRootTable(&table);
        table.setPalette(palette);
        table.setColorName(CString("Panel"));
    }
    CColor* defaultColor() { return &palette->getDefaultColor(); }
};

// A name is put after the colour name unless it starts with "/"; a colour
// state other than the plain one adds "_" and its name. Colours and slots
// resolve alike.
TEST_F(CViewColorTableTest, NamesInColorStates) {
    struct Case {
        const char* name;
        const char* state;
        const char* resolved;
    };
    const Case cases[] = {
        {"Knob", "Hover", "PanelKnob_Hover"},
        {"/Knob", "Hover", "Knob_Hover"},
        {"Knob", "", "PanelKnob"},
        {"/Knob", "", "Knob"},
        {"", "", "Panel"},
        {"", "Hover", "Panel_Hover"},
    };
    for (const Case& c : cases) {
        CViewColorTable table(CString("owner"));
        useOwnRoot(table);
        table.setColorNameAt(0, CString(c.name));
        table.setSlotName(0, CString(c.name));
        table.selectColorState(CString(c.state));
        EXPECT_EQ(table.getColor(0), ramp(c.resolved)) << c.name << " " << c.state;
        EXPECT_EQ(table.getSlotColor(0), ramp(c.resolved)) << c.name << " " << c.state;
    }
}

// Two colour states and three colours: six entries, state-major. Only the
// whole array bounds an index.
TEST_F(CViewColorTableTest, ResolvedLayoutAndBadIndices) {
    LogCapture log;
    CViewColorTable table(CString("ui.main"));
    useOwnRoot(table);
    table.setColorNameAt(1, CString("A"));
    table.setColorNameAt(2, CString("B"));
    table.selectColorState(CString("Hover"));
    EXPECT_EQ(table.getColor(2), ramp("PanelB_Hover"));
    ASSERT_EQ(table.getResolvedColors().count(), 6);
    EXPECT_EQ(table.getResolvedColors()[5], ramp("PanelB_Hover"));
    EXPECT_EQ(table.getResolvedColors()[1], ramp("PanelA"));
    EXPECT_EQ(table.getDisabledColor(), ramp("Disabled"));
    EXPECT_EQ(table.getDisabledTextColor(), ramp("DisabledText"));

    table.selectColorState(CString());
    EXPECT_EQ(table.getColor(3), ramp("Panel_Hover"));  // colour 0 of the second state
    log.clear();
    EXPECT_EQ(table.getColor(-1), defaultColor());
    EXPECT_EQ(table.getColor(6), defaultColor());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WRONG COLOR INDEX -1 // ui.main", "WRONG COLOR INDEX 6 // ui.main"}));
}

// "RAW" takes the stored raw colour in every state; without one it is a
// bad colour.
TEST_F(CViewColorTableTest, RawColors) {
    CColor own;
    CViewColorTable table(CString("owner"));
    useOwnRoot(table);
    table.setRawColor(1, &own);
    table.setColorNameAt(2, CString("RAW"));
    table.setSlotName(0, CString("RAW"));
    for (const char* state : {"", "Hover"}) {
        table.selectColorState(CString(state));
        EXPECT_EQ(table.getColor(1), &own) << state;
        EXPECT_EQ(table.getColor(2), defaultColor()) << state;
    }
    // A slot named "RAW" is an ordinary name.
    table.selectColorState(CString());
    EXPECT_EQ(table.getSlotColor(0), palette->getColor(CString("PanelRAW"), 0.0));
}

TEST_F(CViewColorTableTest, MissingRootOrPalette) {
    LogCapture log;
    CViewColorTable orphan(CString("ui.orphan"));
    EXPECT_EQ(orphan.getColor(0), nullptr);
    CViewColorTable bare(CString("ui.bare"));
    bare.setRootTable(&bare);
    EXPECT_EQ(bare.getColor(0), nullptr);
    EXPECT_EQ(bare.getSlotColor(0), nullptr);
    EXPECT_TRUE(log.contains("RootColors IS NULL // ui.orphan"));
    EXPECT_TRUE(log.contains("PALETTE IS NULL // ui.bare"));
}

// The colour-slot child names one slot of its parent view; the list grows
// to reach it. A negative index is refused with a log line.
TEST_F(CViewColorTableTest, ColorSlotChild) {
    CView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    struct Case {
        Attrs attrs;
        std::vector<std::string> slots;
        bool refused;
    };
    const Case cases[] = {
        {{{"slot-index", "3"}, {"color", "Knob"}}, {"a", "", "", "Knob"}, false},
        {{{"slot-index", "0"}, {"color", "Knob"}, {"is-color-abs-path", "true"}}, {"/Knob"}, false},
        {{{"slot-index", "-1"}, {"color", "Knob"}}, {"a"}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CView* v = view(main, "v", {{"color-slots", "a"}});
        ASSERT_NE(v, nullptr);
        ASSERT_NE(child(v, "slot", "test:view-color-slot", c.attrs), nullptr);
        EXPECT_EQ(viewColorTableTexts(v->getColorTable()->getSlotNames()), c.slots);
        EXPECT_EQ(log.contains("Invalid slot-index -1 // ui.main.v.slot"), c.refused);
        CObject::destroy(v);
    }
    EXPECT_EQ(buildError(plain(ui, "holder"), "slot", {{"slot-index", "0"}}, "test:view-color-slot"),
              "Parent object is not a view.");
}

// Names only mark the table; the next read resolves. A table whose
// palette is not the root's any more resolves again without a mark.
TEST_F(CViewColorTableTest, DirtyMarkAndRootPalette) {
    CView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    CView* v = view(main, "v");
    ASSERT_NE(v, nullptr);
    CViewColorTable* table = v->getColorTable();
    EXPECT_EQ(table->getColor(0), ramp("Panel"));
    EXPECT_FALSE(table->isDirty());
    ASSERT_EQ(set(v, "color", "Knob"), "");
    EXPECT_TRUE(table->isDirty());
    EXPECT_EQ(table->getColor(0), ramp("Knob"));
    ASSERT_EQ(set(v, "color", "Knob"), "");
    EXPECT_FALSE(table->isDirty());

    CDynamicPalette* other = nullptr;
    CAttrMap map;
    map.getOrCreate("color-list")->value.setFromText(CString("ui.color-list"));
    ASSERT_EQ(takeErrorText(ui->createChild(&other, CString("test:view-palette"), CString("palette2"), false, nullptr, &map)),
              "");
    addColor("Knob", other);
    main->getColorTable()->setPalette(other);
    EXPECT_FALSE(table->isDirty());
    EXPECT_EQ(table->getColor(0), other->getColor(CString("Knob"), 0.0));
    EXPECT_NE(table->getColor(0), ramp("Knob"));
}

}  // namespace
