#pragma once

// The world of the alternative readout's tests: the control-test world with
// a real editor window on the headless platform (visual scale 1, the pixel
// ratio chosen by the test, so the UI scale is the ratio), its window
// opener and closer, "ui.global-settings", the in-memory clipboard, the
// palette colours "Text" and "Text_Hover", and the data set
// tests/data/UI/Controls/ReadOutAlt.xml loaded into the root view "ui.main"
// (window, keyboard popup and tab-group list templates).
//
// Fonts (the text tests' block font, TextTestSupport.h): ascent 8, descent
// 2; glyphs are solid blocks 16 pixels high above the baseline at 2 pixels
// per unit, 'a'..'z' advance 7.6, 'A'..'Z' 6, digits 5, ' ' 4, other
// printable ASCII 3 (so '.' 46 and '?' 63 advance 3); codes 165..199 and
// above 200 have no glyph. "ui.font" is that font, "ui.font-no-dot" lacks
// glyph 46, "ui.font-no-fallback" lacks glyph 63.
//
// Input goes through the window's surface: keys with the scripted
// modifiers, mouse presses and moves at points of the view.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Other/CFont.h"
#include "Platform/CClipboardBackend.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CGlobalSettings.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CReadOutAlt.h"

// "test:ra-listener": records the "editbox-text-changed" events it hears
// as "<sender's name>:<text>".
class ReadOutAltListener : public CObject {
    TRV_OBJECT_CLASS(ReadOutAltListener, CObject)
public:
    virtual CError* onHit(CAttrMap& args);
    std::vector<std::string> heard;
};

// The key codes of the window's key map.
namespace rakeys {
constexpr std::int32_t kEscape = 0xE001;
constexpr std::int32_t kDelete = 0xE003;
constexpr std::int32_t kBackSpace = 0xE004;
constexpr std::int32_t kTab = 0xE005;
constexpr std::int32_t kEnter = 0xE006;
constexpr std::int32_t kHome = 0xE007;
constexpr std::int32_t kEnd = 0xE008;
constexpr std::int32_t kLeft = 0xE00B;
constexpr std::int32_t kRight = 0xE00C;
constexpr std::uint32_t kCtrl = CPlatformPointer::kModifierControl;
constexpr std::uint32_t kShift = CPlatformPointer::kModifierShift;
}  // namespace rakeys

// Attribute names and texts, in order (later ones win).
using ReadOutAttrs = std::vector<std::pair<std::string, std::string>>;

class ReadOutAltTest : public ControlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root view "ui.main" (w x h design units) and its window
    // "ui.main.window-renderer" at a pixel ratio (the UI scale), opened and
    // painted whole.
    void openEditor(double ratio, int width = 200, int height = 100);
    // The root view destroyed with everything in it, the key focus dropped.
    void closeEditor();
    // A readout below main (or parent), passes run and the layout done.
    // Defaults before the attributes: font "ui.font", text colour
    // "/Text", focusable, overlay at (10, 10) ("outer-border" "l10 t10"),
    // 60 x 12 design units.
    CReadOutAlt* readout(const char* name, const ReadOutAttrs& attrs = {}, CObject* parent = nullptr);
    // The first line of the error of a readout that fails to build ("" when
    // it builds; it is destroyed either way).
    std::string readoutError(const char* name, const ReadOutAttrs& attrs);
    // A listener of the readout's "editbox-text-changed".
    ReadOutAltListener* listenTo(CReadOutAlt* readout);

    // ---- Input through the window ----
    void key(std::int32_t code, std::uint32_t modifiers = 0);
    void type(const char* text);
    // A press and a release of the left button at (x, y) pixels of the
    // view (clicks 2: a double click).
    void click(CView* view, double x, double y, int clicks = 1);
    // The pointer moved there, then the button pressed.
    void press(CView* view, double x, double y, int clicks = 1);
    // The button released where the pointer is.
    void release();
    // The pointer moved to (x, y) pixels of the view.
    void moveTo(CView* view, double x, double y);
    // The key focus given to a view (null: none), as by Tab when isTab.
    void focus(CView* view, bool isTab = false);

    // ---- Frames ----
    // The layout, the render tick (interval timers tick, dirty sectors) and
    // the paint of what it asked for; what the bridge holds is delivered.
    void frame();
    // The virtual clock moved on by ms, then a frame.
    void wait(int ms);
    // A framebuffer pixel as R | G << 8 | B << 16.
    std::uint32_t shown(int x, int y) const;
    // A palette colour's full-strength entry, packed the same way.
    std::uint32_t rgbOf(const char* tone);
    // Whether every channel of a pixel is half of the colour's (within 1):
    // the colour at opacity 0.5 over the black background.
    static bool isHalfOf(std::uint32_t pixel, std::uint32_t rgb);
    // A colour inverted by the selection and cursor highlight (red and
    // green, and blue by 64).
    static std::uint32_t highlighted(std::uint32_t rgb) { return rgb ^ 0x40FFFFu; }
    // The window's surfaces that are open, besides the editor's own.
    std::vector<CHeadlessSurface*> openPopups() const;

    static std::string text(const CReadOutAlt* r) { return utf8(r->getEditText()); }

    // The font object "ui.<name>" over the font, entered as a resource.
    void addFont(const char* name, CFont& font);

    CWindowSharedData* shared = nullptr;
    CWindowRenderer* editor = nullptr;
    CHeadlessSurface* surface = nullptr;
    CGlobalSettings* settings = nullptr;
    CMemoryClipboard clipboard;
    double scale = 1.0;
};
