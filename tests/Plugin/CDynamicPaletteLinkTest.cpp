// The palette against the shipped instance: the user's colour choices travel
// as the raw data of the palette's UI parameter, each edit is one undo step
// whose returning update the palette answers once, undo and redo restore the
// colour, and the choices reach a reopened editor and the editor of a second
// instance.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Plugin/UIParamLinkSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

namespace {

const char* const kDynamicPaletteLinkPaletteParam = "plugin.modMain.uicolor-params.palette";

// Records the events it is subscribed to ("test:dpal-link-counter"), each
// with what stamp gives at that moment.
class EventCounter : public CObject {
    TRV_OBJECT_CLASS(EventCounter, CObject)
public:
    virtual CError* onUpdated() {
        ++updated;
        seen.emplace_back("updated", stamp ? stamp() : 0u);
        return nullptr;
    }
    virtual CError* onFromParam() {
        ++fromParam;
        seen.emplace_back("from-param", stamp ? stamp() : 0u);
        return nullptr;
    }
    int updated = 0;
    int fromParam = 0;
    std::vector<std::pair<std::string, std::uint32_t>> seen;
    std::function<std::uint32_t()> stamp;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(EventCounter)
    TRV_BIND_EVENT("updated", onUpdated);
    TRV_BIND_EVENT("from-param", onFromParam);
TRV_CLASS_INFO_END

namespace {

using uiparamlink::Attrs;
using wrappertest::errorLines;
// Events in the order they fired, each with its stamp.
using Seen = std::vector<std::pair<std::string, std::uint32_t>>;

class DynamicPaletteLinkTest : public uiparamlink::UIParamLinkTest {
protected:
    void SetUp() override {
        static const CCreatorTableEntry kTable[] = {
            creatorRow<EventCounter>("test:dpal-link-counter"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        UIParamLinkTest::SetUp();
    }

    // The palette "ui.palette" of an editor, built as the data-set loader
    // builds it: a bridge to the palette parameter, its UI param, a colour
    // "Panel" (editable brightness and tone) and a fixed "Frame".
    CDynamicPalette* openPalette(linktest::EditorLink& link, EventCounter** counter) {
        CAttrMap bridgeAttrs;
        bridgeAttrs.getOrCreate("interface-client")->value.setFromText(CString("ui.interface-client"));
        bridgeAttrs.getOrCreate("param")->value.setFromText(CString(kDynamicPaletteLinkPaletteParam));
        CObject* made = nullptr;
        EXPECT_EQ(errorLines(link.ui->createChild(&made, CString("ui:param-bridge"), CString("palette-bridge"),
                                                     false, nullptr, &bridgeAttrs)),
                  "");
        CAttrMap none;
        EXPECT_EQ(errorLines(link.ui->createChild(&made, CString("ui:value-list-manual"), CString("colors"), false,
                                                     nullptr, &none)),
                  "");
        EventCounter* events = nullptr;
        EXPECT_EQ(errorLines(link.ui->createChild(&events, CString("test:dpal-link-counter"), CString("counter"),
                                                     false, nullptr, &none)),
                  "");
        link.tick();

        CObject* object = nullptr;
        EXPECT_EQ(errorLines(link.ui->addChild(&object, CString("ui:dynamic-palette"), CString("palette"), false)),
                  "");
        auto* palette = dynamic_cast<CDynamicPalette*>(object);
        errorLines(palette->setAttribute(CString("color-list"), CString("ui.colors"), false));
        EXPECT_EQ(errorLines(palette->init()), "");
        EXPECT_EQ(errorLines(palette->initAttrs()), "");
        CUIParam* param = nullptr;
        CAttrMap paramAttrs;
        paramAttrs.getOrCreate("bridge")->value.setFromText(CString("ui.palette-bridge"));
        EXPECT_EQ(errorLines(palette->createChild(&param, CString("ui:ui-param"), CString("ui-param-palette"), false,
                                                     nullptr, &paramAttrs)),
                  "");
        for (const Attrs& attrs : {Attrs{{"tone", "336699"}, {"brightness", "2"}, {"contrast", "0.5"}, {"opacity", "1"},
                                         {"gradient-size", "2"}, {"editable-features", "bt"}}}) {
            CAttrMap map;
            map.getOrCreate("palette")->value.setFromText(CString("ui.palette"));
            for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
            CDynamicColor* color = nullptr;
            EXPECT_EQ(errorLines(palette->createChild(&color, CString("ui:dynamic-color"), CString("Panel"), false,
                                                         nullptr, &map)),
                      "");
        }
        EXPECT_EQ(errorLines(palette->initChilds()), "");
        palette->setState(CObject::kStateBuilt);
        events->listenObject(CString("ui.palette"), CString("dynamic-palette-updated"), CString("updated"));
        events->listenObject(CString("ui.palette"), CString("palette-updated-from-param"), CString("from-param"));
        *counter = events;
        return palette;
    }

    static CDynamicColor* panel(CDynamicPalette* palette) {
        return dynamic_cast<CDynamicColor*>(palette->findChild(CString("Panel")));
    }

    // The colour "Panel" of the editor's palette, opened on an empty list.
    CDynamicColor* openPanel(EventCounter** counter) {
        giveEmptyPaletteList();
        return panel(openPalette(*editor, counter));
    }

    // The bytes of a ramp's table.
    static std::vector<std::uint8_t> tableOf(const CColor& ramp) {
        return std::vector<std::uint8_t>(ramp.table, ramp.table + CColor::kTableBytes);
    }
};

TEST_F(DynamicPaletteLinkTest, AnEditIsOneUndoStepAndItsUpdateComesBackOnce) {
    EventCounter* events = nullptr;
    CDynamicColor* color = openPanel(&events);
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(color->enabled);
    EXPECT_EQ(color->data->tone, 0x336699u);
    editor->recorder.clear();
    // Each event carries the change counter of the colour's first ramp.
    events->stamp = [color] { return color->data->ramps[0].changeCounter; };
    const std::uint32_t before = color->data->ramps[0].changeCounter;

    // Setting a value to itself: no edit, no event.
    ASSERT_EQ(errorLines(color->setAttrDouble(CString("brightness"), 2.0, true)), "");
    EXPECT_EQ(sent("create-undo-data"), 0);
    EXPECT_EQ(sent("change-param"), 0);
    EXPECT_TRUE(events->seen.empty());

    ASSERT_EQ(errorLines(color->setAttrDouble(CString("brightness"), 6.0, true)), "");
    EXPECT_EQ(sent("create-undo-data"), 1);
    EXPECT_EQ(sent("change-param"), 1);
    EXPECT_EQ(sent("submit-undo-data"), 1);
    EXPECT_EQ(color->data->brightness, 6.0);
    const std::uint32_t edited = color->data->ramps[0].changeCounter;
    EXPECT_NE(edited, before);
    // The edit fires once; the update that comes back finds the colour
    // unchanged (no ramp rebuilt) and fires both events once more.
    const Seen afterEdit = {{"updated", edited}, {"updated", edited}, {"from-param", edited}};
    EXPECT_EQ(events->seen, afterEdit);
    // Nothing of the edit is left to arrive.
    editor->tick();
    EXPECT_EQ(events->seen, afterEdit);
    // One entry in the audio side's history.
    EXPECT_EQ(entries(), std::vector<std::string>{"Colour palette change"});

    // The audio side's parameter holds the new value.
    CAudioParam* param = w->collector()->getParam(CString(kDynamicPaletteLinkPaletteParam));
    ASSERT_NE(param, nullptr);
    CByteBuffer stored;
    {
        CScopedLock<CRecursiveMutex> lock(param->mutex);
        stored = param->values.getData().getRaw(CAudioParamValueBlock::idOf(param->values.getGroupValues(0)[0]));
    }
    std::uint32_t version = 0;
    CDynamicPaletteRecords records;
    ASSERT_EQ(errorLines(CDynamicPalette::readParamRecords(stored, version, records)), "");
    EXPECT_EQ(version, 1u);
    ASSERT_EQ(records.count(), 1);
    EXPECT_EQ(records[0].brightness, 6.0);
}

TEST_F(DynamicPaletteLinkTest, UndoAndRedoThroughTheHistoryReachThePalette) {
    EventCounter* events = nullptr;
    CDynamicColor* color = openPanel(&events);
    ASSERT_NE(color, nullptr);
    const std::vector<std::uint8_t> original = tableOf(color->data->ramps[0]);
    ASSERT_EQ(errorLines(color->setAttribute(CString("tone"), CString("a0b0c0"), true)), "");
    editor->tick();
    ASSERT_EQ(entries(), std::vector<std::string>{"Colour palette change"});
    const std::vector<std::uint8_t> edited = tableOf(color->data->ramps[0]);
    ASSERT_NE(edited, original);
    const int changes = sent("change-param");

    struct Step {
        const char* name;
        std::uint32_t position;
        std::uint32_t tone;
        const std::vector<std::uint8_t>& ramp;
    };
    const Step steps[] = {{"undo", 0, 0x336699u, original}, {"redo", 1, 0xA0B0C0u, edited}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        events->seen.clear();
        editor->client->setUndoHistoryPos(step.position);
        editor->tick();
        EXPECT_EQ(color->data->tone, step.tone);
        EXPECT_EQ(tableOf(color->data->ramps[0]), step.ramp);
        // Applied as the parameter's update: announced once, and not
        // stored back as a new edit.
        EXPECT_EQ(events->seen, (Seen{{"updated", 0u}, {"from-param", 0u}}));
        EXPECT_EQ(sent("change-param"), changes);
        EXPECT_EQ(linktest::historyOf(w->interfaceBase).position, std::int32_t(step.position));
        EXPECT_EQ(entries(), std::vector<std::string>{"Colour palette change"});
    }
}

TEST_F(DynamicPaletteLinkTest, ChoicesReachAReopenedEditorAndASecondInstance) {
    giveEmptyPaletteList();
    EventCounter* events = nullptr;
    CDynamicPalette* palette = openPalette(*editor, &events);
    ASSERT_EQ(errorLines(panel(palette)->setAttribute(CString("tone"), CString("a0b0c0"), true)), "");
    editor->tick();
    editor.reset();

    editor = std::make_unique<linktest::EditorLink>(*w);
    editor->tick();
    palette = openPalette(*editor, &events);
    EXPECT_EQ(panel(palette)->data->tone, 0xA0B0C0u);

    // The parameter is kept product-wide: a second instance starts with it.
    std::unique_ptr<wrappertest::CTestAudioWrapper> second = wrappertest::makeBoundWrapper();
    ASSERT_TRUE(second);
    {
        linktest::EditorLink other(*second);
        other.tick();
        CDynamicPalette* otherPalette = openPalette(other, &events);
        EXPECT_EQ(panel(otherPalette)->data->tone, 0xA0B0C0u);
    }
}

}  // namespace
