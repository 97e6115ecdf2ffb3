// Dynamic colours and the palette: attribute parsing and init errors, the
// gradients and their change test, the stored form, name resolution and
// positions, applying and storing the user's values, the cache (damaged
// ones included), the colour list and the swatch.

#include "UI/CDynamicPalette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/EventTestSupport.h"
#include "Core/FileTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CValueList.h"

namespace {

// core:object gives plain objects: grouping nodes in build() and the swatch's child entries.
const CCreatorTableEntry kDynamicPaletteTestCreators[] = {
    creatorRow<CDynamicPalette>("test:dpal-palette"),
    creatorRow<CDynamicColor>("test:dpal-color"),
    creatorRow<CColorSwatch>("test:dpal-swatch"),
    creatorRow<CValueList>("test:dpal-list"),
    {"core:object", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

using DynamicPaletteAttrs = std::vector<std::pair<const char*, const char*>>;

struct ColorDecl {
    // The parent is a path below the palette, with "" meaning the palette itself.
    const char* parent;  // "" = the palette
    const char* name;
    DynamicPaletteAttrs attrs;
};

// Compares opacity and every table byte. It is false when either table is missing, so two colours
// that were never built never compare equal.
bool sameRamp(const CColor& a, const CColor& b) {
    if (!a.table || !b.table || a.opacity != b.opacity) return false;
    for (std::size_t i = 0; i < CColor::kTableBytes; ++i)
        if (a.table[i] != b.table[i]) return false;
    return true;
}

// The ramp of a tone as CColor builds it.
std::unique_ptr<CColor> toneRamp(int r, int g, int b, double contrast, double opacity, double brightness) {
    // Builds the expected table with the same setTone parameters the colour under test receives.
    auto ramp = std::make_unique<CColor>();
    ramp->setTone(r, g, b, contrast, opacity, brightness);
    return ramp;
}

class DynamicPaletteTest : public EventTestFixture {
protected:
    // The three global stores are saved and replaced by fresh ones rooted in a temp folder, so
    // palette cache files are written there. TearDown puts the saved stores back.
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kDynamicPaletteTestCreators);
        ASSERT_TRUE(temp.ok());
        mPrevious[0] = CAppData::globalStore();
        mPrevious[1] = CAppData::groupStore();
        mPrevious[2] = CAppData::localStore();
        installFreshStores();
        ui = makeChild(root, "test:events-owner", "ui");
        list = makeChild(ui, "test:dpal-list", "list");
        listener = makeChild(ui, "test:events-listener", "listener");
    }
    void TearDown() override {
        EventTestFixture::TearDown();
        CAppData::installStores(mPrevious[0], mPrevious[1], mPrevious[2]);
    }
    // Calling this again gives new store objects over the same temp folder. Files written earlier,
    // such as the palette cache, are still found by the next palette.
    void installFreshStores() {
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        for (CAppData* store : {static_cast<CAppData*>(global.get()), static_cast<CAppData*>(group.get()),
                                static_cast<CAppData*>(local.get())})
            store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());
    }

    // A palette "ui.pal" with the colours, built as the data-set loader
    // builds it; error receives the first failure's text.
    CDynamicPalette* build(const std::vector<ColorDecl>& colors, std::string* error = nullptr) {
        // Follows the loader's order: palette init and initAttrs, then each child added, given its
        // attributes, passed and marked built, then the palette's initChilds. The first error
        // stops the rest. The color-list attribute makes the palette fill ui.list.
        CObject* object = addOnly(ui, "test:dpal-palette", "pal");
        auto* palette = dynamic_cast<CDynamicPalette*>(object);
        takeErrorText(palette->setAttribute(CString("color-list"), CString("ui.list"), false));
        std::string text = takeErrorText(palette->init());
        if (text.empty()) text = takeErrorText(palette->initAttrs());
        for (const ColorDecl& decl : colors) {
            if (!text.empty()) break;
            // The leading "." makes the name resolve below the palette, e.g. "H.A1" finds
            // ui.pal.H.A1.
            CObject* parent = *decl.parent ? palette->findObject(CString(".") + decl.parent) : palette;
            // Names starting with "group" become plain core:object nodes used as headings and
            // containers. Every other name becomes a dynamic colour bound to ui.pal.
            const bool isColor = std::string(decl.name).rfind("group", 0) != 0;
            CObject* child = addOnly(parent, isColor ? "test:dpal-color" : "core:object", decl.name);
            if (isColor) takeErrorText(child->setAttribute(CString("palette"), CString("ui.pal"), false));
            for (const auto& [key, value] : decl.attrs)
                takeErrorText(child->setAttribute(CString(key), CString(value), false));
            text = takeErrorText(runPasses(child));
            if (text.empty()) child->setState(CObject::kStateBuilt);
        }
        if (text.empty()) text = takeErrorText(palette->initChilds());
        if (text.empty()) palette->setState(CObject::kStateBuilt);
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "");
        // The listener is attached after building and the recorded calls are cleared, so updates()
        // counts only palette updates caused by the test.
        listener->listenObject(CString("ui.pal"), CString("dynamic-palette-updated"), CString("pong"));
        clearEventCalls();
        return palette;
    }
    CDynamicColor* color(const char* path) { return dynamic_cast<CDynamicColor*>(root->findObject(CString(path))); }
    int updates() { return int(eventCalls().size()); }
    // Before any parameter data is applied, colours give the grey placeholder or cached ramps.
    // Applying data enables and computes them. Clearing the calls makes later update counts start
    // at zero.
    void enableAll(CDynamicPalette* palette, const CByteBuffer& data) {
        ASSERT_EQ(takeErrorText(palette->applyParamData(data)), "");
        clearEventCalls();
    }
    // Writes an empty record list and then overwrites its leading u32 with the wanted version in
    // host byte order. versionOnly(2) therefore carries version 2 and no records.
    static CByteBuffer versionOnly(std::uint32_t version) {
        CByteBuffer out;
        CDynamicPaletteRecords none;
        EXPECT_EQ(takeErrorText(CDynamicPalette::writeParamRecords(none, out)), "");
        std::memcpy(out.data(), &version, 4);
        return out;
    }

    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    CAppData* mPrevious[3] = {};
    CObject* ui = nullptr;
    CObject* list = nullptr;
    CObject* listener = nullptr;
};

// A two-step red-to-blue gradient whose brightness, contrast and opacity can be edited.
const DynamicPaletteAttrs kRedBlue = {{"tone", "ff0000"}, {"tone2", "0000ff"}, {"contrast", "0.5"}, {"opacity", "1"},
                        {"gradient-size", "2"}, {"editable-features", "bco"}};

}  // namespace

// ---- Colours ----

TEST_F(DynamicPaletteTest, EditableFeaturesSetTheirFlags) {
    // Bare letters and "+" add a feature and "-" removes one, read left to right. "bco-c" leaves b
    // and o, "-bco+t" leaves only t, and "tco-t" drops the t it just set.
    struct Case {
        const char* text;
        bool b, c, e, o, t;
    } cases[] = {
        {"bco", true, true, false, true, false},   {"bco-c", true, false, false, true, false},
        {"+e", false, false, true, false, false},  {"-bco+t", false, false, false, false, true},
        {"tco-c", false, false, false, true, true}, {"tco-t", false, true, false, true, false},
        {"", false, false, false, false, false},
    };
    static const char* const kNames[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6"};
    std::vector<ColorDecl> specs;
    // A gradient size of at least 1 is given so that only editable-features varies; size 0 or a
    // missing size fails init.
    for (int i = 0; i < int(std::size(cases)); ++i)
        specs.push_back({"", kNames[i], {{"gradient-size", "1"}, {"editable-features", cases[i].text}}});
    build(specs);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        CDynamicColor* c = color(("ui.pal.C" + std::to_string(i)).c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->editableBrightness, cases[i].b) << cases[i].text;
        EXPECT_EQ(c->editableContrast, cases[i].c) << cases[i].text;
        EXPECT_EQ(c->brightnessSwitch, cases[i].e) << cases[i].text;
        EXPECT_EQ(c->editableOpacity, cases[i].o) << cases[i].text;
        EXPECT_EQ(c->editableTone, cases[i].t) << cases[i].text;
    }
}

TEST_F(DynamicPaletteTest, InitErrors) {
    struct Case {
        std::vector<ColorDecl> specs;
        const char* message;
    } cases[] = {
        {{{"", "A", {{"gradient-size", "1"}, {"editable-features", "b c"}}}},
         "Invalid characters in editable-features attribute."},
        {{{"", "A", {{"gradient-size", "0"}}}}, "Gradient size not defined."},
        {{{"", "A", {}}}, "Gradient size not defined."},
        {{{"", "groupX", {}}, {"groupX", "A", {{"is-copy-parent-color", "true"}}}}, "Parent dynamic color not found."},
    };
    for (const Case& c : cases) {
        std::string error;
        build(c.specs, &error);
        // Only a substring is checked, because the error text carries more than the message.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The palette is destroyed between cases so the next build can use the name "ui.pal"
        // again.
        CObject::destroy(root->findObject(CString("ui.pal")));
    }
    // An alias reads no gradient size.
    build({{"", "A", {{"gradient-size", "1"}}}, {"A", "B", {{"is-copy-parent-color", "true"}}}});
}

TEST_F(DynamicPaletteTest, HoverNames) {
    // "_Hover" is appended unless the name already ends in "_", in which case only "Hover" is
    // added. A leading "_" does not count.
    EXPECT_EQ(utf8(CDynamicColor::makeHoverName(CString("Panel"))), "Panel_Hover");
    EXPECT_EQ(utf8(CDynamicColor::makeHoverName(CString("Knob_Face"))), "Knob_FaceHover");
    EXPECT_EQ(utf8(CDynamicColor::makeHoverName(CString("_Panel"))), "_Panel_Hover");
}

TEST_F(DynamicPaletteTest, ParseTone) {
    struct Case {
        const char* text;
        std::uint32_t tone;
    } cases[] = {{"ff8040", 0xFF8040}, {"#ff8040", 0xFF8040}, {"", 0xFFFFFFFF}, {"fff", 0x000FFF},
                 {"0xff8040", 0xFFFFFFFF}, {"##ff8040", 0xFFFFFFFF}, {"zz", 0xFFFFFFFF}};
    // One optional leading "#" is allowed; an empty string, a "0x" prefix, "##" or non-hex text
    // all give 0xFFFFFFFF. "fff" is read as the number 0x000FFF, not as a shorthand colour.
    for (const Case& c : cases) EXPECT_EQ(CDynamicColor::parseTone(CString(c.text)), c.tone) << c.text;
    EXPECT_EQ(utf8(CDynamicPalette::toneToText(0x0A0B0C)), "0a0b0c");
    // Tones are written as six lowercase zero-padded hex digits, and 0xFFFFFFFF, the value for no
    // tone, becomes "".
    EXPECT_EQ(utf8(CDynamicPalette::toneToText(0xFFFFFFFF)), "");
}

TEST_F(DynamicPaletteTest, GradientsFollowTheirTones) {
    struct Case {
        DynamicPaletteAttrs attrs;
        std::vector<std::pair<int, std::array<int, 3>>> ramps;
    } cases[] = {
        {{{"tone", "ff0000"}, {"tone2", "0000ff"}, {"gradient-size", "2"}}, {{0, {255, 0, 0}}, {1, {0, 0, 255}}}},
        {{{"tone", "fe5555"}, {"tone2", "000000"}, {"gradient-size", "16"}},
         {{0, {254, 85, 85}}, {1, {237, 79, 79}}, {15, {0, 0, 0}}}},
        {{{"tone", "102030"}, {"tone2", "405060"}, {"tone3", "708090"}, {"gradient-size", "3"}},
         {{0, {0x10, 0x20, 0x30}}, {1, {0x40, 0x50, 0x60}}, {2, {0x70, 0x80, 0x90}}}},
        {{{"tone", "000000"}, {"gradient-size", "2"}}, {{0, {0, 0, 0}}, {1, {255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        DynamicPaletteAttrs attrs = c.attrs;
        attrs.push_back({"contrast", "0.25"});
        attrs.push_back({"opacity", "0.75"});
        attrs.push_back({"brightness", "3"});
        CDynamicPalette* palette = build({{"", "A", attrs}});
        enableAll(palette, versionOnly(2));
        for (const auto& [index, rgb] : c.ramps) {
            auto expected = toneRamp(rgb[0], rgb[1], rgb[2], 0.25, 0.75, 3.0);
            // index / (count - 1) turns a step into a position in [0, 1]; with 16 steps, step 15
            // is position 1.0. getColor maps that position back to the step.
            EXPECT_TRUE(sameRamp(*palette->getColor(CString("A"), index / double(color("ui.pal.A")->data->ramps.count() - 1)),
                                 *expected))
                << utf8(CString(attrs[0].second)) << " ramp " << index;
        }
        CObject::destroy(palette);
    }
}

TEST_F(DynamicPaletteTest, ChangeTestAndBrightFlag) {
    CDynamicPalette* palette = build({{"", "A", kRedBlue}, {"", "P", {{"gradient-size", "1"}, {"hover-brightness", "1"}}},
                                      {"A", "Alias", {{"is-copy-parent-color", "true"}}}});
    enableAll(palette, versionOnly(2));
    CDynamicColor* a = color("ui.pal.A");
    // The change counter of ramp 0 shows whether setting an attribute rebuilt the ramps.
    const std::uint32_t counter = a->data->ramps[0].changeCounter;
    // The same value within the relative tolerance: no rebuild, no event.
    ASSERT_EQ(takeErrorText(a->setAttrDouble(CString("brightness"), 0.0, true)), "");
    ASSERT_EQ(takeErrorText(a->setAttrDouble(CString("contrast"), 0.5 * (1 + 1e-16), true)), "");
    EXPECT_EQ(a->data->ramps[0].changeCounter, counter);
    EXPECT_EQ(updates(), 0);
    // hover-brightness on a colour without hover ramp does nothing.
    CDynamicColor* p = color("ui.pal.P");
    const std::uint32_t pc = p->data->ramps[0].changeCounter;
    // P is not hoverable, so it has no hover ramp; the value is accepted but rebuilds nothing.
    ASSERT_EQ(takeErrorText(p->setAttrDouble(CString("hover-brightness"), 7.0, true)), "");
    EXPECT_EQ(p->data->ramps[0].changeCounter, pc);
    EXPECT_EQ(p->data->hover, nullptr);
    // The bright flag, also on an alias.
    for (CDynamicColor* c : {a, color("ui.pal.A.Alias")}) {
        // The values are set without notifying and recompute is called directly. 15 sets the
        // bright flag, 0 and -5 clear it, on the colour and on its alias alike.
        for (auto [value, flag] : {std::pair{15.0, true}, {0.0, false}, {-5.0, false}}) {
            takeErrorText(c->setAttrDouble(CString("brightness"), value, false));
            ASSERT_EQ(takeErrorText(c->recompute()), "");
            EXPECT_EQ(c->bright, flag) << value;
        }
    }
}

// ---- Stored form ----

TEST_F(DynamicPaletteTest, StoredFormReadsBackAndHoverByteZeroRemovesHover) {
    // The arguments are tone, tone2, tone3, brightness, contrast, opacity and hover brightness, as
    // the read-back checks show. true means the data changed.
    CDynamicColorData data(3, true);
    ASSERT_TRUE(data.update(0x112233, 0x445566, 0xFFFFFFFF, 2.5, 0.4, 0.9, 1.5));
    CWriteSeqBuffer out;
    ASSERT_EQ(takeErrorText(data.write(out)), "");
    CByteBuffer bytes;
    out.getData(bytes);
    // Three ramps plus the hover ramp are stored, followed by one byte that records whether a
    // hover ramp exists.
    EXPECT_EQ(bytes.size(), CDynamicColorData::kHeaderSize + 4 * CColor::kStoredSize + 1);

    // It starts with no ramps and no hover; read sizes both from the stored form.
    CDynamicColorData back(0, false);
    CMemoryReader reader(bytes);
    ASSERT_EQ(takeErrorText(back.read(reader)), "");
    EXPECT_EQ(back.brightness, 2.5);
    EXPECT_EQ(back.contrast, 0.4);
    EXPECT_EQ(back.opacity, 0.9);
    EXPECT_EQ(back.hoverBrightness, 1.5);
    EXPECT_EQ(back.tone, 0x112233u);
    EXPECT_EQ(back.tone2, 0x445566u);
    EXPECT_EQ(back.tone3, 0xFFFFFFFFu);
    ASSERT_EQ(back.ramps.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameRamp(back.ramps[i], data.ramps[i]));
    ASSERT_NE(back.hover, nullptr);
    EXPECT_TRUE(sameRamp(*back.hover, *data.hover));

    CDynamicColorData plain(1, false);
    plain.update(0, 0, 0, 0, 0.5, 1, 0);
    CWriteSeqBuffer plainOut;
    ASSERT_EQ(takeErrorText(plain.write(plainOut)), "");
    CByteBuffer plainBytes;
    plainOut.getData(plainBytes);
    CMemoryReader plainReader(plainBytes);
    // Reading the plain form into the same object shrinks the ramps from 3 to 1 and drops the
    // hover ramp, because its hover byte is 0. Read replaces the state instead of merging into it.
    ASSERT_EQ(takeErrorText(back.read(plainReader)), "");
    EXPECT_EQ(back.hover, nullptr);
    EXPECT_EQ(back.ramps.count(), 1);
}

TEST_F(DynamicPaletteTest, DamagedStoredFormIsRefusedBeforeResizing) {
    CDynamicColorData data(2, false);
    data.update(0x808080, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0.5, 1, 0);
    CWriteSeqBuffer out;
    ASSERT_EQ(takeErrorText(data.write(out)), "");
    CByteBuffer good;
    out.getData(good);
    auto withCount = [&](std::int32_t count) {
        CByteBuffer b(good.data(), good.size());
        // Overwrites the stored ramp count in place; every other byte stays as written.
        std::memcpy(b.data() + 44, &count, 4);
        return b;
    };
    CByteBuffer badHover(good.data(), good.size());
    badHover.data()[good.size() - 1] = 2;
    // The refused cases are a negative count, one more ramp than stored, a huge count, a hover
    // byte of 2, and data one byte short.
    const CByteBuffer cases[] = {withCount(-1), withCount(3), withCount(0x7FFFFFFF), badHover,
                                 CByteBuffer(good.data(), good.size() - 1)};
    for (const CByteBuffer& bytes : cases) {
        CDynamicColorData back(0, false);
        CMemoryReader reader(bytes);
        EXPECT_NE(takeErrorText(back.read(reader)), "");
        // Even for the huge count the ramp array never grows past the two ramps really present, so
        // a damaged count is rejected before anything is resized.
        EXPECT_LE(back.ramps.count(), 2);
    }
}

// ---- Palette ----

TEST_F(DynamicPaletteTest, GetColorResolvesNamesAndPositions) {
    LogCapture log;
    CDynamicPalette* palette = build({{"", "G", {{"tone", "ff0000"}, {"tone2", "000000"}, {"gradient-size", "16"}}},
                                      {"", "H", {{"tone", "00ff00"}, {"gradient-size", "4"}, {"is-hoverable", "true"}, {"hover-brightness", "10"}}},
                                      {"H", "A1", {{"is-copy-parent-color", "true"}}},
                                      {"H.A1", "A2", {{"is-copy-parent-color", "true"}}}});
    // Never built: the placeholder grey.
    const CColor* grey = palette->getColor(CString("G"), 0.0);
    ASSERT_NE(grey->table, nullptr);
    EXPECT_EQ(grey->entry(200)[0], 64);
    EXPECT_EQ(grey->entry(200)[2], 64);

    enableAll(palette, versionOnly(2));
    CDynamicColorData* g = color("ui.pal.G")->data;
    CDynamicColorData* h = color("ui.pal.H")->data;
    struct Case {
        const char* name;
        double position;
        const CColor* ramp;
    } cases[] = {
        {"G", 0.5, &g->ramps[8]},      {"G", 1.0, &g->ramps[15]},   {"G", 1.5, &g->ramps[0]},
        {"G", -0.1, &g->ramps[0]},     {"G_Hover", 1.0, &g->ramps[15]}, {"H_Hover", 0.0, h->hover},
        {"H_Hover", 1.0, h->hover},    {"A1", 1.0, &h->ramps[3]},   {"A2", 1.0, &h->ramps[3]},
        {"A2_Hover", 0.5, h->hover},
    };
    for (const Case& c : cases) EXPECT_EQ(palette->getColor(CString(c.name), c.position), c.ramp) << c.name << c.position;

    for (const char* unknown : {"", "Nope"}) {
        log.clear();
        // An empty or unknown name is logged and answered with the palette's default colour. That
        // colour is built like tone 69,69,69 with contrast 0.5, opacity 1 and brightness 0.
        CColor* fallback = palette->getColor(CString(unknown), 0.5);
        EXPECT_EQ(fallback, &palette->getDefaultColor());
        EXPECT_TRUE(log.contains((std::string("Color not found: '") + unknown + "'").c_str()));
        auto expected = toneRamp(69, 69, 69, 0.5, 1.0, 0.0);
        EXPECT_TRUE(sameRamp(*fallback, *expected));
        EXPECT_EQ(fallback->entry(255)[0], 69);
    }
}

TEST_F(DynamicPaletteTest, ApplyingParameterData) {
    CDynamicPalette* palette = build({{"", "A", kRedBlue},
                                      {"", "T", {{"tone", "112233"}, {"brightness", "1"}, {"gradient-size", "1"}, {"editable-features", "bt"}, {"copy-default-from", "Missing"}}},
                                      {"", "N", {{"tone", "445566"}, {"gradient-size", "1"}, {"editable-features", "bco-t"}}}});
    // Version 2: defaults everywhere, all enabled and recomputed, one event.
    enableAll(palette, versionOnly(1));
    CDynamicColor* t = color("ui.pal.T");
    // T is moved away from its declared values so the reset by version 2 can be seen.
    takeErrorText(t->setAttrDouble(CString("brightness"), 9.0, true));
    takeErrorText(t->setAttribute(CString("tone"), CString("000000"), true));
    clearEventCalls();
    // One apply that resets and recomputes every colour fires a single update, not one per colour.
    ASSERT_EQ(takeErrorText(palette->applyParamData(versionOnly(2))), "");
    EXPECT_EQ(t->getAttrDouble("brightness"), 1.0);
    EXPECT_EQ(utf8(t->getAttrStr("tone")), "112233");  // own initial values: "Missing" names no colour
    EXPECT_EQ(t->data->tone, 0x112233u);
    EXPECT_EQ(updates(), 1);

    // A record applies what the features allow: N's tone stays.
    CDynamicPaletteRecords records;
    CDynamicPaletteRecord n;
    n.name = CString("N");
    n.brightness = 4;
    n.contrast = 0.3;
    n.opacity = 0.6;
    n.tone = 0xABCDEF;
    // The record sets all of N's values, but N's features exclude the tone, so only brightness,
    // contrast and opacity are taken. setFromParam records that the values came from the
    // parameter.
    records.addCopy(n);
    CByteBuffer data;
    ASSERT_EQ(takeErrorText(CDynamicPalette::writeParamRecords(records, data)), "");
    clearEventCalls();
    ASSERT_EQ(takeErrorText(palette->applyParamData(data)), "");
    CDynamicColor* nc = color("ui.pal.N");
    EXPECT_EQ(nc->getAttrDouble("brightness"), 4.0);
    EXPECT_EQ(nc->getAttrDouble("contrast"), 0.3);
    EXPECT_EQ(nc->getAttrDouble("opacity"), 0.6);
    EXPECT_EQ(nc->data->tone, 0x445566u);
    EXPECT_TRUE(nc->setFromParam);
    EXPECT_EQ(updates(), 1);

    // Empty data, a truncated list: nothing changes, nothing fires.
    CByteBuffer truncated(data.data(), data.size() - 6);
    for (const CByteBuffer& bad : {CByteBuffer(), truncated}) {
        takeErrorText(nc->setAttrDouble(CString("brightness"), 5.0, true));
        clearEventCalls();
        EXPECT_EQ(takeErrorText(palette->applyParamData(bad)), "");
        EXPECT_EQ(nc->getAttrDouble("brightness"), 5.0);
        EXPECT_EQ(updates(), 0);
    }
    // Without a bound parameter applyParam does nothing.
    EXPECT_EQ(takeErrorText(palette->applyParam()), "");
    EXPECT_EQ(updates(), 0);
}

TEST_F(DynamicPaletteTest, ParameterDataLayoutAndTextForm) {
    CDynamicPalette* palette = build({{"", "B", kRedBlue}, {"", "A", {{"tone", "010203"}, {"gradient-size", "1"}, {"editable-features", "t"}}},
                                      {"", "Fixed", {{"gradient-size", "1"}}}});
    enableAll(palette, versionOnly(2));
    CByteBuffer data;
    // Only colours with editable features get a record; Fixed has none. Records come out ordered
    // by name, so A precedes B although B was declared first.
    ASSERT_EQ(takeErrorText(palette->buildParamData(data)), "");
    // u32 1; "A" record; "B" record; u32 0 — 36 bytes after each name.
    EXPECT_EQ(data.size(), 4u + 2 * (4 + 1 + 36) + 4);
    std::uint32_t version = 0;
    CDynamicPaletteRecords records;
    ASSERT_EQ(takeErrorText(CDynamicPalette::readParamRecords(data, version, records)), "");
    ASSERT_EQ(records.count(), 2);
    EXPECT_EQ(utf8(records[0].name), "A");
    EXPECT_EQ(records[0].tone, 0x010203u);
    EXPECT_EQ(utf8(records[1].name), "B");
    EXPECT_EQ(records[1].contrast, 0.5);
    EXPECT_EQ(records[1].tone2, 0x0000FFu);
    EXPECT_EQ(records[1].tone3, 0xFFFFFFFFu);

    records[1].brightness = 0.1;
    const CString text = CDynamicPalette::recordsToText(records);
    // Fields are tab-separated in the order name, brightness, contrast, opacity, tone, tone2 and
    // tone3, with an absent tone left empty. 0.1 is written with 17 significant digits so the text
    // reads back to the identical double.
    EXPECT_EQ(utf8(text), "A\t0\t0\t0\t010203\t\t\nB\t0.10000000000000001\t0.5\t1\tff0000\t0000ff\t\n");
    CDynamicPaletteRecords back;
    ASSERT_EQ(takeErrorText(CDynamicPalette::recordsFromText(text, back)), "");
    ASSERT_EQ(back.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(utf8(back[i].name), utf8(records[i].name));
        EXPECT_EQ(back[i].brightness, records[i].brightness);
        EXPECT_EQ(back[i].contrast, records[i].contrast);
        EXPECT_EQ(back[i].opacity, records[i].opacity);
        EXPECT_EQ(back[i].tone, records[i].tone);
        EXPECT_EQ(back[i].tone2, records[i].tone2);
        EXPECT_EQ(back[i].tone3, records[i].tone3);
    }
    // The refused lines are one missing field, a brightness that is not a number, a tone that is
    // not hex, and an empty name.
    for (const char* bad : {"A\t0\t0\t0\t010203\t\n", "A\tx\t0\t0\t\t\t\n", "A\t0\t0\t0\tgggggg\t\t\n", "\t0\t0\t0\t\t\t\n"}) {
        CDynamicPaletteRecords none;
        EXPECT_NE(takeErrorText(CDynamicPalette::recordsFromText(CString(bad), none)), "") << bad;
    }
}

TEST_F(DynamicPaletteTest, CacheIsWrittenOnlyAfterAChangeAndReadsBack) {
    const std::string file = temp.path() + "/Tarvelo/Audio Plug-Ins/Ondalis/ui-palette-cache";
    // A palette that never had parameter data applied has nothing to store, so destroying it
    // writes no cache file.
    CDynamicPalette* palette = build({{"", "A", kRedBlue}});
    CObject::destroy(palette);
    EXPECT_FALSE(filetest::fileExists(file));

    palette = build({{"", "A", kRedBlue}});
    enableAll(palette, versionOnly(2));
    auto expected = toneRamp(0, 0, 255, 0.5, 1.0, 0.0);
    // Destroying the applied palette writes the cache into the local store's folder under the temp
    // path.
    CObject::destroy(palette);
    ASSERT_TRUE(filetest::fileExists(file));

    installFreshStores();
    palette = build({{"", "A", kRedBlue}});
    // The new palette shows the cached ramps before any parameter data is applied, and since it
    // just read the cache, the cache is not marked dirty.
    EXPECT_TRUE(sameRamp(*palette->getColor(CString("A"), 1.0), *expected));
    EXPECT_FALSE(palette->isCacheDirty());
}

namespace {

// Writes the cache item as the store would hold it.
void writeCacheItem(const CByteBuffer& payload) {
    // Writes the payload as a data chunk under the name the palette reads its cache from.
    CAppData::localStore()->write(CString("ui-palette-cache"), payload, nullptr, CAppData::kChunkData);
}

// The count is written as given, not taken from entries, so a test can claim more colours than
// follow.
CByteBuffer cacheWith(std::uint32_t version, std::uint32_t count, const std::vector<std::pair<const char*, CDynamicColorData*>>& entries) {
    CWriteSeqBuffer out;
    out.write(&version, 4);
    out.write(&count, 4);
    for (const auto& [name, data] : entries) {
        out.writeString(CString(name));
        EXPECT_EQ(takeErrorText(data->write(out)), "");
    }
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

}  // namespace

TEST_F(DynamicPaletteTest, OldOrDamagedCachesAreIgnoredAndRewritten) {
    CDynamicColorData cached(2, false);
    cached.update(0x0000FF, 0xFF0000, 0xFFFFFFFF, 0, 0.5, 1, 0);
    const CByteBuffer good = cacheWith(2, 1, {{"A", &cached}});
    struct Case {
        const char* what;
        CByteBuffer bytes;
        bool used;
        bool dirty;
    } cases[] = {
        {"good", good, true, false},
        {"version 1", cacheWith(1, 1, {{"A", &cached}}), false, false},
        {"truncated", CByteBuffer(good.data(), good.size() - 10), false, true},
        {"count beyond the data", cacheWith(2, 5, {{"A", &cached}}), false, true},
        {"huge count", cacheWith(2, 0x7FFFFFFF, {}), false, true},
    };
    for (const Case& c : cases) {
        installFreshStores();
        writeCacheItem(c.bytes);
        LogCapture log;
        std::string error;
        CDynamicPalette* palette = build({{"", "A", kRedBlue}}, &error);
        EXPECT_EQ(error, "") << c.what;
        // Not yet applied: cached ramps, else the grey placeholder.
        const CColor* ramp = palette->getColor(CString("A"), 0.0);
        if (c.used)
            EXPECT_TRUE(sameRamp(*ramp, cached.ramps[0])) << c.what;
        else
            EXPECT_EQ(ramp->entry(255)[0], 64) << c.what;
        EXPECT_EQ(palette->isCacheDirty(), c.dirty) << c.what;
        CObject::destroy(palette);
    }
}

TEST_F(DynamicPaletteTest, ColorListItemsAndHeadings) {
    build({{"", "groupA", {{"title", "Panels"}}},
           {"", "Panel", {{"gradient-size", "1"}, {"editable-features", "t"}, {"title", "Panel colour"}}},
           {"", "Fixed", {{"gradient-size", "1"}, {"title", "Not editable"}}},
           {"", "groupB", {}}});
    // Only two items result: a heading for the titled group and the editable colour. Fixed is not
    // editable, and the untitled groupB adds nothing.
    const CStringArray& items = static_cast<CValueList*>(list)->getItems();
    ASSERT_EQ(items.count(), 2);
    EXPECT_EQ(utf8(items[0]), "[N/A][IMG=is.button#Color:Invisible] [B]Panels[/B][IMG=is.button#IconCMD:Invisible]");
    // A colour item ends in ";" and its name, so the value list's value is the colour name.
    EXPECT_EQ(utf8(items[1]), "[IMG=is.button#Color:Panel] Panel colour;Panel");
}

TEST_F(DynamicPaletteTest, SwatchLaterChildWins) {
    CObject* swatch = addOnly(ui, "test:dpal-swatch", "swatch");
    ASSERT_EQ(takeErrorText(swatch->init()), "");
    ASSERT_EQ(takeErrorText(swatch->initAttrs()), "");
    const DynamicPaletteAttrs children[] = {{{"is-color", "true"}, {"index", "1"}, {"color", "Red"}},
                              {{"is-color", "true"}, {"index", "2"}, {"color", "Blue"}},
                              {{"index", "2"}, {"color", "Ignored"}},
                              {{"is-color", "true"}, {"index", "1"}, {"color", "Green"}}};
    int n = 0;
    for (const DynamicPaletteAttrs& attrs : children) {
        CObject* child = addOnly(swatch, "core:object", ("c" + std::to_string(n++)).c_str());
        for (const auto& [key, value] : attrs) takeErrorText(child->setAttribute(CString(key), CString(value), false));
        ASSERT_EQ(takeErrorText(runPasses(child)), "");
    }
    ASSERT_EQ(takeErrorText(swatch->initChilds()), "");
    const auto& map = static_cast<CColorSwatch*>(swatch)->indexMap;
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(utf8(*map.findValue(1)), "Green");
    EXPECT_EQ(utf8(*map.findValue(2)), "Blue");
}
