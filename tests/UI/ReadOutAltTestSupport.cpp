/*
 * Builds the alternative readout's test world and drives it as a user would. SetUp adds the window
 * opener and closer, global settings, two palette tones and three font variants. openEditor opens
 * a root view with a real window on the headless surface, and readout adds readouts to it. Input
 * helpers inject keys and mouse events through that surface at points converted from view pixels
 * to screen units, and frame runs layout, the render tick, painting and posted work, so that
 * shown() can then read the resulting pixels.
 */
#include "UI/ReadOutAltTestSupport.h"

#include <cstdlib>

#include "Core/CClipboard.h"
#include "Other/CColor.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CViewArea.h"
#include "UI/TextTestSupport.h"

namespace {

const CCreatorTableEntry kReadOutAltTestSupportCreators[] = {
    creatorRow<ReadOutAltListener>("test:ra-listener"),
    TRV_CREATOR_END,
};

// getOrCreate returns the existing entry for a repeated name, so a later text replaces an earlier
// one.
CAttrMap attrMap(const ReadOutAttrs& attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key.c_str())->value.setFromText(CString(value.c_str()));
    return map;
}

}  // namespace

TRV_CLASS_INFO_BEGIN(ReadOutAltListener)
    TRV_BIND_EVENT_ARGS("hit", onHit);
TRV_CLASS_INFO_END

CError* ReadOutAltListener::onHit(CAttrMap& args) {
    const CAttrValue* sender = args.findAttr("sender");
    const CAttrValue* text = args.findAttr("text");
    std::string name = sender ? utf8(sender->getText()) : "?";
    // This keeps the part after the last dot, e.g. "ui.main.r1" gives "r1". With no dot, npos + 1
    // wraps to 0 and the whole name stays.
    name = name.substr(name.rfind('.') + 1);
    heard.push_back(name + ":" + (text ? utf8(text->getText()) : "?"));
    return nullptr;
}

void ReadOutAltTest::SetUp() {
    ControlTest::SetUp();
    registerTestCreators(kReadOutAltTestSupportCreators);
    CView::installViewAccess();
    CKeyTargetWindow::initRecord();
    // Clears any key window left by an earlier test; TearDown clears it again.
    CKeyTargetWindow::get()->window = nullptr;
    // The member clipboard replaces the backend for this test; TearDown resets it to null after
    // the world is torn down.
    setClipboardBackend(&clipboard);

    // Requires the fixture's shared data to be a CWindowSharedData; the cast is not checked.
    shared = static_cast<CWindowSharedData*>(sharedData);
    makeChild(shared, "ui:window-closer", "window-closer");
    CObject* opener = makeChild(shared, "ui:window-opener", "window-opener");
    ASSERT_NE(opener, nullptr);
    ASSERT_EQ(set(opener, "wait-timeout", "5"), "");
    ASSERT_EQ(set(opener, "interval-timer-tag", "ui:param-data"), "");
    settings = dynamic_cast<CGlobalSettings*>(child(ui, "global-settings", "ui:global-settings"));
    ASSERT_NE(settings, nullptr);

    addTone("Text", "c03020");
    addTone("Text_Hover", "2040d0");

    // The fonts live as long as the world: the window's image preparer
    // keeps what it made of their glyphs.
    CFont font;
    texttest::buildFont(font);
    addFont("font", font);
    // The same CFont is edited between addFont calls: the second font has no glyph 46, and the
    // third has glyph 46 back but no glyph 63.
    font.setImage(46, nullptr);
    addFont("font-no-dot", font);
    font.setImage(46, texttest::glyph(3.0));
    font.setImage(63, nullptr);
    addFont("font-no-fallback", font);
}

void ReadOutAltTest::addFont(const char* name, CFont& font) {
    // "font" is entered as "readout-test/font.fnt".
    const std::string file = std::string("readout-test/") + name + ".fnt";
    resources.add(file, font);
    CObject* fonts = addOnly(ui, "font", name);
    ASSERT_NE(fonts, nullptr);
    // Only the first two passes run here. The style child with its file must exist before
    // initChilds, the pass that reads the fonts.
    ASSERT_EQ(takeErrorText(fonts->init()), "");
    ASSERT_EQ(takeErrorText(fonts->initAttrs()), "");
    CObject* regular = makeChild(fonts, "test:view-object", "regular");
    ASSERT_NE(regular, nullptr);
    ASSERT_EQ(set(regular, "is-font-style", "true"), "");
    ASSERT_EQ(set(regular, "file", file.c_str()), "");
    ASSERT_EQ(takeErrorText(fonts->initChilds()), "");
}

void ReadOutAltTest::TearDown() {
    // The key window is cleared before the base teardown destroys the views it could point to.
    CKeyTargetWindow::get()->window = nullptr;
    ControlTest::TearDown();
    setClipboardBackend(nullptr);
}

void ReadOutAltTest::openEditor(double ratio, int width, int height) {
    // With visual scale 1, the UI scale equals the ratio.
    scale = ratio;
    ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.0, true)), "");
    platform->setPixelRatio(ratio);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    main = rootView("main", {{"width", w.c_str()}, {"height", h.c_str()}, {"window-alignment", "bottom"}});
    ASSERT_NE(main, nullptr);
    // Loaded after "main" exists, because the data set's templates go into it.
    load("ReadOutAlt.xml");
    CObject* made = nullptr;
    ASSERT_EQ(takeErrorText(main->createChild(&made, CString("test:ra-window"), CString("window-renderer"), true,
                                              nullptr, nullptr)),
              "");
    editor = dynamic_cast<CWindowRenderer*>(made);
    ASSERT_NE(editor, nullptr);
    // The window is readied by hand and then painted whole, so every pixel is valid before the
    // first check.
    ASSERT_EQ(takeErrorText(editor->runEvent(CString("content-ready"))), "");
    surface = static_cast<CHeadlessSurface*>(editor->getSurface());
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->injectPaint(CPlatformRect{0, 0, surface->getFrame().width, surface->getFrame().height}));
}

void ReadOutAltTest::closeEditor() {
    focus(nullptr);
    if (main) CObject::destroy(main);
    main = nullptr;
    editor = nullptr;
    surface = nullptr;
    // Runs any posts left by the destruction before the next step.
    pump();
}

CReadOutAlt* ReadOutAltTest::readout(const char* name, const ReadOutAttrs& attrs, CObject* parent) {
    ReadOutAttrs all = {{"font-name", "ui.font"}, {"text-color", "/Text"},    {"is-focusable", "true"},
                        {"placement", "overlay"},      {"outer-border", "l10 t10"}, {"width", "60"},
                        {"height", "12"}};
    // Caller attributes come after the defaults and therefore win, e.g. {"width", "80"} gives 80
    // in place of 60.
    all.insert(all.end(), attrs.begin(), attrs.end());
    CAttrMap map = attrMap(all);
    CReadOutAlt* made = nullptr;
    CObject* under = parent ? parent : main;
    const std::string error =
        takeErrorText(under->createChild(&made, CString("ui:readout-alt"), CString(name), false, nullptr, &map));
    EXPECT_EQ(error, "") << name;
    // Layout runs before returning so the readout's area is set; the result is null on any build
    // error.
    layout();
    return error.empty() ? made : nullptr;
}

std::string ReadOutAltTest::readoutError(const char* name, const ReadOutAttrs& attrs) {
    CAttrMap map = attrMap(attrs);
    CReadOutAlt* made = nullptr;
    const std::string error =
        takeErrorText(main->createChild(&made, CString("ui:readout-alt"), CString(name), false, nullptr, &map));
    // Removes a partly built readout by name so the name is free again.
    if (CObject* left = main->findChild(CString(name))) CObject::destroy(left);
    return firstLine(error);
}

ReadOutAltListener* ReadOutAltTest::listenTo(CReadOutAlt* readout) {
    const std::string name = "listener-" + utf8(readout->getName());
    auto* listener = dynamic_cast<ReadOutAltListener*>(child(ui, name.c_str(), "test:ra-listener"));
    if (listener)
        listener->listenObject(readout->getFullName(), CString("editbox-text-changed"), CString("hit"));
    return listener;
}

// ---- Input ----

void ReadOutAltTest::key(std::int32_t code, std::uint32_t modifiers) {
    // The modifiers apply to this key only; they are reset to 0 so later input is unmodified.
    platform->pointer.setModifiers(modifiers);
    EXPECT_TRUE(surface->injectKeyPress(code));
    platform->pointer.setModifiers(0);
}

void ReadOutAltTest::type(const char* text) {
    // The unsigned char cast keeps bytes above 127 as codes 128 to 255 instead of negative values.
    for (const char* c = text; *c; ++c) key(static_cast<unsigned char>(*c));
}

namespace {

// The screen point of (x, y) pixels of the view.
CPlatformRect screenPoint(CView* view, double x, double y) {
    CWindowRenderer* window = view->getWindow();
    double ax = 0.0, ay = 0.0;
    window->getActualPos(ax, ay);
    const double ratio = window->getPixelRatio();
    const CViewRect& total = view->getArea()->totalRect();
    // View pixels are divided by the pixel ratio and added to the window's position; e.g. at ratio
    // 2 with the window at (100, 50), total.x 20 and x 4 give 100 + 24 / 2 = 112.
    return CPlatformRect{ax + (total.x + x) / ratio, ay + (total.y + y) / ratio, 0.0, 0.0};
}

}  // namespace

void ReadOutAltTest::moveTo(CView* view, double x, double y) {
    const CPlatformRect at = screenPoint(view, x, y);
    EXPECT_TRUE(surface->injectMouseMove(at.x, at.y));
}

void ReadOutAltTest::press(CView* view, double x, double y, int clicks) {
    moveTo(view, x, y);
    // The pointer moves first so the press lands at that point.
    EXPECT_TRUE(surface->injectMouseButton('L', true, clicks));
}

void ReadOutAltTest::release() { EXPECT_TRUE(surface->injectMouseButton('L', false, 1)); }

void ReadOutAltTest::click(CView* view, double x, double y, int clicks) {
    press(view, x, y, clicks);
    release();
}

void ReadOutAltTest::focus(CView* view, bool isTab) {
    EXPECT_EQ(takeErrorText(shared->setKeyFocusView(view, isTab)), "");
}

// ---- Frames ----

void ReadOutAltTest::frame() {
    // The order matters: layout sets the areas, the render tick marks dirty sectors, the paint
    // draws them, and pump runs the posts.
    layout();
    EXPECT_EQ(takeErrorText(editor->runEvent(CString("render-timer"))), "");
    surface->paintInvalidated();
    pump();
}

void ReadOutAltTest::wait(int ms) {
    platform->advance(std::uint64_t(ms));
    frame();
}

// The mask drops the top byte so the result compares directly with rgbOf.
std::uint32_t ReadOutAltTest::shown(int x, int y) const { return surface->pixelAt(x, y) & 0xFFFFFFu; }

std::uint32_t ReadOutAltTest::rgbOf(const char* tone) {
    const CColor* color = ramp(tone);
    EXPECT_TRUE(color && color->table) << tone;
    if (!color || !color->table) return 0;
    const std::uint8_t* e = color->entry(255);
    // Packed the same way as shown(), e.g. bytes {10, 20, 30} give 0x1E140A.
    return std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16;
}

bool ReadOutAltTest::isHalfOf(std::uint32_t pixel, std::uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int got = int((pixel >> shift) & 0xFF);
        // Each channel may be off by 1 from the exact half, e.g. a channel of 192 accepts 95 to
        // 97.
        const int half = int((rgb >> shift) & 0xFF) / 2;
        if (std::abs(got - half) > 1) return false;
    }
    return true;
}

std::vector<CHeadlessSurface*> ReadOutAltTest::openPopups() const {
    std::vector<CHeadlessSurface*> out;
    for (CHeadlessSurface* s : platform->getSurfaces())
        if (s != surface && !s->isClosed()) out.push_back(s);
    return out;
}
