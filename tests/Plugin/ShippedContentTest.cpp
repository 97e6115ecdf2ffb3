// The editor's shipped content: the artwork and fonts of the shared data set
// against what the controls read from them, and, in an opened editor, the
// palette, the colour schemes, the factory palette cache and the global
// settings' defaults.
//
// The factory palette cache "resources/AppDataLocal_ui-palette-cache" is
// rewritten by scripts/update-palette-cache.sh, which runs
// ShippedEditor.FactoryPaletteCacheIsCurrent with ONDALIS_PALETTE_CACHE_OUT
// naming the file to write.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CResourceMap.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/VST3/RecordingRunLoop.h"
#include "Plugin/UIParamLinkSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "Plugin/WrapperTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "VST3AdaptorTestSupport.h"

using namespace vst3adaptortest;

namespace {

std::string shippedContentUtf8(const CString& text) { return wrappertest::toStd(text); }

std::string errorText(CError* error) {
    CString text;
    return CError::takeText(error, text, true) ? shippedContentUtf8(text) : std::string();
}

// Reads a stored preset entry: the parameter's name, then its values.
std::string shippedContentReadEntry(const CByteBuffer& bytes, const CAudioParamFormat& format, CAudioParamStorage& storage) {
    CMemoryReader reader(bytes);
    CString name;
    if (CError* error = reader.readString(name)) return errorText(error);
    storage.setFormat(format);
    if (CError* error = storage.load(reader)) return errorText(error);
    return shippedContentUtf8(name);
}

const CImageSet* sharedSet(const char* path) {
    const auto* object = dynamic_cast<const CImageSetObject*>(CObject::getSharedObject()->findObject(CString(path)));
    return object ? object->getImageSet() : nullptr;
}

// ---------------------------------------------------------------------------
// Artwork and fonts (shared data set, no editor)
// ---------------------------------------------------------------------------

// Every range a control or text asks for, with the frame count it reads, the
// size its frames must share (layout units; 0: not checked) and the highest
// colour slot its layers may use (the knob's five slots, the slider's pit
// and shadow slots, the scroller's edge slot; one slot elsewhere).
TEST(ShippedContent, ArtworkHasTheRangesFramesAndSlotsTheControlsRead) {
    struct Case {
        const char* set;
        const char* range;
        int frames;
        double size[2];
        int maxSlot;
    };
    const Case cases[] = {
        // Composite knob: one body, a base texture that repeats every 10
        // degrees, value frames at every 2.25 degrees of the 270.
        {"is.knob", "BG", 1, {48, 48}, 4},
        {"is.knob", "Base", 10, {48, 48}, 4},
        {"is.knob", "LED", 121, {48, 48}, 4},
        {"is.knob", "Indicator", 121, {48, 48}, 4},
        {"is.knob", "Color", 1, {48, 48}, 4},
        {"is.knob", "ColorHover", 1, {48, 48}, 4},
        {"is.knob", "Hairlines", 1, {48, 48}, 4},
        {"is.knob", "HairlineZero", 1, {48, 48}, 4},
        {"is.knob", "LabelBG", 1, {0, 0}, 0},
        // The lamp layers are drawn at one place: one size.
        {"is.meter", "Back", 1, {12, 8}, 0},
        {"is.meter", "Halo", 1, {12, 8}, 0},
        {"is.meter", "Lamp", 1, {12, 8}, 0},
        {"is.scroller", "VBar", 5, {0, 0}, 1},
        {"is.csurface", "HSlider", 6, {0, 0}, 2},
        {"is.buttonab", "", 1, {14, 14}, 0},
        {"is.buttonab", "B", 1, {14, 14}, 0},
        // The colour picker's field and strip, 256 units as its geometry
        // counts them, and their selectors.
        {"is.colorpicker", "Field", 1, {256, 256}, 0},
        {"is.colorpicker", "Hue", 1, {20, 256}, 0},
        {"is.colorpicker", "FieldSelector", 1, {30, 30}, 0},
        {"is.colorpicker", "HueSelector", 1, {20, 4}, 0},
        // Nine-piece frames.
        {"is.button", "", 9, {0, 0}, 0},
        {"is.button", "Pressed", 9, {0, 0}, 0},
        {"is.button", "On", 9, {0, 0}, 0},
        {"is.frame", "", 9, {0, 0}, 0},
        {"is.frame", "Inset", 9, {0, 0}, 0},
        // Pictures of texts and lists.
        {"is.button", "HR", 1, {0, 0}, 0},
        {"is.button", "Color", 1, {0, 0}, 0},
        {"is.button", "ArrowRight", 1, {0, 0}, 0},
        {"is.button", "DynListArrow", 1, {0, 0}, 0},
        {"is.button", "DynListCircle", 1, {0, 0}, 0},
        {"is.button", "IconCMD", 1, {0, 0}, 0},
        {"is.button", "IconRMB", 1, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " '" + c.range + "'");
        const CImageSet* set = sharedSet(c.set);
        ASSERT_NE(set, nullptr);
        const CImageRange* range = set->ranges.findValue(CString(c.range));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->last - range->first + 1, c.frames);
        for (int id = range->first; id <= range->last; ++id) {
            ASSERT_TRUE(id >= 0 && id < set->images.count() && set->images.at(id)) << "image " << id;
            const CImage& image = *set->images.at(id);
            ASSERT_GE(image.layers.count(), 1);
            for (const CImageLayer* layer : image.layers) {
                EXPECT_LE(layer->colorIndex, c.maxSlot) << "image " << id;
                EXPECT_DOUBLE_EQ(layer->scale, 2.0);
            }
            if (c.size[0] > 0) {
                const CImageLayer& first = *image.layers.at(0);
                EXPECT_DOUBLE_EQ((first.width + first.originX) / first.scale, c.size[0]) << "image " << id;
                EXPECT_DOUBLE_EQ((first.height + first.originY) / first.scale, c.size[1]) << "image " << id;
            }
        }
    }
    // The knob set is drawn in the composite layout (a "BG" range and no
    // "KnobTeeth"), counted from its default range at image 0.
    const CImageSet* knob = sharedSet("is.knob");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->ranges.findValue(CString("KnobTeeth")), nullptr);
    ASSERT_NE(knob->ranges.findValue(CString("")), nullptr);
    EXPECT_EQ(knob->ranges.findValue(CString(""))->first, 0);

    // A nine-piece frame fills its centre in frame 5's fill entry; the
    // centre piece (frame 8) is that same shade, so a textured centre and a
    // flat fill meet without a seam.
    for (const char* path : {"is.button", "is.frame"}) {
        const CImageSet* set = sharedSet(path);
        ASSERT_NE(set, nullptr);
        for (const auto& node : set->ranges) {
            if (node.value.last - node.value.first != 8) continue;
            SCOPED_TRACE(std::string(path) + " '" + shippedContentUtf8(node.key) + "'");
            const CImageLayer& corner = *set->images.at(node.value.first + 5)->layers.at(0);
            const CImageLayer& centre = *set->images.at(node.value.first + 8)->layers.at(0);
            EXPECT_EQ(corner.fillValue, centre.fillValue);
        }
    }
}

// Each font role is a font object with its baked font; "base" also holds
// the bold face of the [B] markup.
TEST(ShippedContent, FontObjectsHoldTheBakedFonts) {
    for (const char* name :
         {"base", "base_b", "compact", "compact-small", "small", "micro", "micro-sm", "micro-sm2", "title"}) {
        SCOPED_TRACE(name);
        const auto* object =
            dynamic_cast<const CFontObject*>(CObject::getSharedObject()->findObject(CString("fonts.") + name));
        ASSERT_NE(object, nullptr);
        const CFont* font = object->getFont(CFontObject::kRegular);
        ASSERT_NE(font, nullptr);
        ASSERT_GT(font->images.count(), int('A'));
        EXPECT_NE(font->images.at('A'), nullptr);
        EXPECT_GT(font->fontHeight, 0.0);
    }
    const auto* base = dynamic_cast<const CFontObject*>(CObject::getSharedObject()->findObject(CString("fonts.base")));
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->getFont(CFontObject::kBold), nullptr);
}

// ---------------------------------------------------------------------------
// The opened editor
// ---------------------------------------------------------------------------

void* const kShippedContentParent = reinterpret_cast<void*>(std::uintptr_t(0x2A00007));

// The host's frame: offers its run loop, which the editor runs on.
class ShippedContentEditorFrame : public vst3test::HostObject<IPlugFrame> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj && uidEqual(iid, Linux::IRunLoop::iid)) {
            loop.addRef();
            *obj = static_cast<Linux::IRunLoop*>(&loop);
            return kResultOk;
        }
        return HostObject::queryInterface(iid, obj);
    }
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultTrue; }

    vst3test::RecordingRunLoop loop;
};

class ShippedEditor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(appData.ok()); }
    void TearDown() override { close(); }

    // Opens the shipped editor of a new instance; its palette and settings.
    void open() {
        host = std::make_unique<Adaptor>();
        view = host->controller->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(kShippedContentParent, kPlatformTypeX11EmbedWindowID), kResultOk);
        CObject* root = static_cast<CAudioWrapperVST3Editor*>(view)->getUIRoot();
        ASSERT_NE(root, nullptr);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
        settings = dynamic_cast<CGlobalSettings*>(root->findObject(CString("ui.global-settings")));
        swatch = dynamic_cast<CColorSwatch*>(root->findObject(CString("ui.color-swatch")));
        ASSERT_NE(palette, nullptr);
    }
    // Turns of the host's loop until the editor's palette has applied the
    // palette parameter that the link brings (at most about two seconds).
    void settle() {
        CDynamicColor* const* panel = palette->getColorNames().findValue(CString("Panel"));
        ASSERT_NE(panel, nullptr);
        // A colour is enabled when the palette applies the parameter.
        for (int i = 0; i < 200 && !(*panel)->enabled; ++i) {
            frame.loop.runReadyDescriptors();
            frame.loop.fireTimers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE((*panel)->enabled) << "the palette parameter never arrived";
    }
    void close() {
        if (view) {
            view->removed();
            view->release();
            view = nullptr;
        }
        host.reset();
    }
    // Entry 255 of a colour's ramp (its tone at neutral contrast), RGB.
    std::vector<int> topOf(const char* name) {
        const CColor* color = palette->getColor(CString(name), 0.0);
        if (!color || !color->table) return {};
        const std::uint8_t* e = color->entry(255);
        return {e[0], e[1], e[2]};
    }

    uiparamlink::LogLines log;
    wrappertest::CTempAppData appData;
    CHeadlessPlatform platform;
    ShippedContentEditorFrame frame;
    std::unique_ptr<Adaptor> host;
    IPlugView* view = nullptr;
    CDynamicPalette* palette = nullptr;
    CGlobalSettings* settings = nullptr;
    CColorSwatch* swatch = nullptr;
};

// Every colour a control, text or the style asks the palette for by a fixed
// name exists, and the factory colours are computed at the first opening
// (not the grey placeholder of a colour never built): "Panel" shows its tone.
TEST_F(ShippedEditor, PaletteHasEveryColourTheControlsNameComputedFromItsTone) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(settle());
    log.clear();
    const char* const names[] = {
        // Views, panels and the style's switches and panel colours.
        "Panel", "Disabled", "DisabledText", "PanelGradient", "RealisticPanel", "RealisticPanelGradient",
        "FlatPanels", "LargerPanelBorder", "MeterInnerBorder", "SpotlightColor", "Shadow",
        // Texts and lists.
        "Text", "Action", "Selection", "ListItemMarker", "Invisible", "HIDIcon",
        // Knobs, their labels, the A/B button.
        "Indicator", "KnobHoverGlow", "RulerLabel", "RulerLabelText", "ButtonAB",
        // The lamp meter: its own colour, the lamp slots.
        "LevelMeter", "LevelMeterPeakRed", "LevelMeterZone1", "LevelMeterZone2", "LevelMeterZone3",
        // The scroller in its three looks, with its edge slot.
        "ScrollerBar", "ScrollerBar_Hilite", "ScrollerBar_Hover", "ScrollerBarEdge", "ScrollerBarEdge_Hilite",
        "ScrollerBarEdge_Hover",
        // The slider's handle and pit.
        "CSSliderBar", "CSSliderBarPit"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const CColor* color = palette->getColor(CString(name), 0.0);
        ASSERT_NE(color, nullptr);
        EXPECT_NE(color, &palette->getDefaultColor());
    }
    EXPECT_EQ(log.count("Color not found"), 0);
    EXPECT_EQ(topOf("Panel"), (std::vector<int>{0x28, 0x38, 0x48}));
    EXPECT_EQ(topOf("Text"), (std::vector<int>{0xdc, 0xe6, 0xf0}));

    // The knobs' colour indices 0 to 5 name palette colours.
    ASSERT_NE(swatch, nullptr);
    for (int i = 0; i < 6; ++i) {
        const CString* name = swatch->indexMap.findValue(i);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_NE(palette->getColorNames().findValue(*name), nullptr) << shippedContentUtf8(*name);
    }
}

// The settings start at the product's choices: the three precisions at the
// middle of their 0-to-1 scales (on the curves 0.05 x 0.02^x,
// 0.2 x 0.025^x and 1 / (1.5 x (20/3)^x)), the wheel on lists, linear knob
// dragging and the knob labels on.
TEST_F(ShippedEditor, GlobalSettingsStartAtTheProductDefaults) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(settings, nullptr);
    EXPECT_NEAR(settings->dragPrecision, 0.05 * std::sqrt(0.02), 1e-12);
    EXPECT_NEAR(settings->mouseWheelPrecision, 0.2 * std::sqrt(0.025), 1e-12);
    EXPECT_NEAR(settings->shiftKeyPrecision, 1.0 / (1.5 * std::sqrt(20.0 / 3.0)), 1e-12);
    EXPECT_TRUE(settings->isMouseWheelOnLists);
    EXPECT_FALSE(settings->radialKnobMode);
    EXPECT_TRUE(settings->showKnobLabels);
    EXPECT_EQ(settings->framesPerSecond, 40);
}

// The embedded default of the global item "uicolor-presets" (the factory
// list of the scheme selector) is one bank of the schemes, in table order,
// each naming itself and carrying palette data (version 1) that names only
// colours of the shipped palette whose listed values it may change. Applied
// to the palette, each turns "Panel" to its tone (resources/bank/
// ColorSchemes.txt); the empty list of "Default" brings the factory tone back.
TEST_F(ShippedEditor, ColourSchemesRecolourTheShippedPalette) {
    ASSERT_NO_FATAL_FAILURE(open());
    CByteBuffer list;
    CAppData::globalStore()->read(CString("uicolor-presets"), list, CAppData::kChunkList, false);
    CMemoryReader reader(list);
    std::uint32_t banks = 0;
    ASSERT_EQ(errorText(CAudioStreamIO::readU32(reader, &banks)), "");
    ASSERT_EQ(banks, 1u);
    CAudioPresetBank bank;
    ASSERT_EQ(errorText(bank.load(reader)), "");

    struct Case {
        const char* preset;
        const char* modeName;
        std::vector<int> panel;
    };
    const Case cases[] = {
        {"Oncl:Default", "Default", {0x28, 0x38, 0x48}},
        {"Oncl:Light", "Light", {0xd6, 0xdd, 0xe5}},
        {"Oncl:High Contrast", "High Contrast", {0, 0, 0}},
    };
    ASSERT_EQ(bank.presets.count(), int(std::size(cases)));
    // Default last, so that it shows bringing the factory colours back.
    for (int i : {1, 2, 0}) {
        const Case& c = cases[i];
        const CAudioPreset& preset = bank.presets[i];
        SCOPED_TRACE(c.preset);
        EXPECT_EQ(shippedContentUtf8(preset.name), c.preset);
        ASSERT_EQ(preset.entries.count(), 2);
        const CByteBuffer* nameEntry = preset.entries.findValue(CString("mode-name"));
        const CByteBuffer* paletteEntry = preset.entries.findValue(CString("palette"));
        ASSERT_TRUE(nameEntry && paletteEntry);
        CAudioParamStorage name, storage;
        EXPECT_EQ(shippedContentReadEntry(*nameEntry, CAudioParamFormat{1, CAudioParamFormat::kTypeString}, name),
                  "audio.modMain.uicolor-params.mode-name");
        EXPECT_EQ(shippedContentUtf8(name.getData().getString(CAudioParamValueBlock::idOf(name.getGroupValues(0)[0]))),
                  c.modeName);
        EXPECT_EQ(shippedContentReadEntry(*paletteEntry, CAudioParamFormat{1, CAudioParamFormat::kTypeRaw}, storage),
                  "audio.modMain.uicolor-params.palette");
        const CByteBuffer& data = storage.getData().getRaw(CAudioParamValueBlock::idOf(storage.getGroupValues(0)[0]));

        std::uint32_t version = 0;
        CDynamicPaletteRecords records;
        ASSERT_EQ(errorText(CDynamicPalette::readParamRecords(data, version, records)), "");
        EXPECT_EQ(version, 1u);
        EXPECT_EQ(records.count() == 0, i == 0);
        for (const CDynamicPaletteRecord* r : records) {
            SCOPED_TRACE(shippedContentUtf8(r->name));
            CDynamicColor* const* color = palette->getColorNames().findValue(r->name);
            ASSERT_NE(color, nullptr);
            if (r->tone != 0xFFFFFFFFu) {
                EXPECT_TRUE((*color)->editableTone);
            }
            if (r->brightness != (*color)->initialBrightness) {
                EXPECT_TRUE((*color)->editableBrightness);
            }
        }
        ASSERT_EQ(errorText(palette->applyParamData(data)), "");
        EXPECT_EQ(topOf("Panel"), c.panel);
    }
}

// The colour scheme's name and its palette are kept product-wide together: an
// instance starts with both, so the scheme selector names the colours shown.
TEST_F(ShippedEditor, SchemeNameAndPaletteAreKeptTogether) {
    appData.setLocal("uicolor-name", "Light");
    CByteBuffer empty;
    const std::uint8_t emptyList[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    empty.assign(emptyList, 8);
    appData.local()->write(CString("uicolor-palette"), empty, nullptr, CAppData::kChunkData);
    host = std::make_unique<Adaptor>();
    CAudioParamCollector* collector = host->plugin->processContext.paramCollector;
    CAudioParam* name = collector->getParam(CString("plugin.modMain.uicolor-params.mode-name"));
    CAudioParam* palette = collector->getParam(CString("plugin.modMain.uicolor-params.palette"));
    ASSERT_TRUE(name && palette);
    EXPECT_EQ(shippedContentUtf8(name->getStringValue(0, 0)), "Light");
    const CAudioParamStorage& values = palette->values;
    ASSERT_EQ(values.getGroupCount(), 1);
    const CByteBuffer& data = values.getData().getRaw(CAudioParamValueBlock::idOf(values.getGroupValues(0)[0]));
    EXPECT_EQ(data.size(), 8u);
}

// The embedded factory cache holds exactly the ramps that the palette
// computes from the factory colours, so an editor opened for the first time
// paints them before anything is recomputed.
TEST_F(ShippedEditor, FactoryPaletteCacheIsCurrent) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(settle());
    // The cache as CDynamicPalette::writeCache writes it, of the colours the
    // palette declares (entries the embedded cache may hold for colours
    // that are gone are left out, so they show as a difference).
    std::vector<std::pair<CString, CDynamicColorData*>> own;
    for (const auto& node : palette->getColorData()) {
        CDynamicColor* const* color = palette->getColorNames().findValue(node.key);
        if (color && (*color)->data == node.value) own.emplace_back(node.key, node.value);
    }
    CWriteSeqBuffer buffer;
    ASSERT_EQ(errorText(CAudioStreamIO::writeU32(buffer, CDynamicPalette::kCacheVersion)), "");
    ASSERT_EQ(errorText(CAudioStreamIO::writeU32(buffer, std::uint32_t(own.size()))), "");
    for (const auto& [name, data] : own) {
        ASSERT_EQ(errorText(buffer.writeString(name)), "");
        ASSERT_EQ(errorText(data->write(buffer)), "");
    }
    CByteBuffer computed;
    buffer.getData(computed);
    ASSERT_GT(computed.size(), 8);

    if (const char* out = std::getenv("ONDALIS_PALETTE_CACHE_OUT")) {
        CFileWriter writer;
        CError* error = writer.open(CString(out), false);
        if (!error) error = writer.writeCompressedData(computed, CAppData::kChunkData);
        if (!error) error = writer.flush();
        CError* closeError = writer.close();
        ASSERT_EQ(errorText(error), "");
        ASSERT_EQ(errorText(closeError), "");
        return;
    }

    const CResourceEntry* embedded = CResourceMap::find(CString("AppDataLocal_ui-palette-cache"));
    ASSERT_NE(embedded, nullptr) << "no factory palette cache; run scripts/update-palette-cache.sh";
    CByteBuffer shipped;
    shipped.assign(embedded->data, embedded->size);
    CMemoryReader reader(shipped);
    CByteBuffer decoded;
    ASSERT_EQ(errorText(reader.readCompressedData(decoded, CAppData::kChunkData)), "");
    EXPECT_TRUE(decoded.size() == computed.size() &&
                std::equal(decoded.data(), decoded.data() + decoded.size(), computed.data()))
        << "the factory palette cache is stale; run scripts/update-palette-cache.sh";
}

}  // namespace
