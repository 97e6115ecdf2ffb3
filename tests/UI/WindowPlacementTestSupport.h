#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/CAppData.h"
#include "Core/FileTestSupport.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/WindowTestSupport.h"

// A world for the scale, placement and position tests of the window
// renderer: real windows on the headless platform, whose three passes and
// opening are the renderer's own (only the timers are left out), on one
// scripted screen of 1440 x 900 points whose visible area is
// (0, 25, 1440, 875), with application data stores in a folder of the
// test's own.

// "test:placed-window": the renderer without timers, with the two inputs
// that later work supplies (the mouse having moved over the window, the
// paints counted).
class PlacedWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(PlacedWindow, CWindowRenderer)
public:
    // CObject's third pass; the window counts as initialised.
    CError* initChilds() override;

    void setMouseSeen(bool seen) { mMouseSeen = seen; }
    void setFrameCounter(std::uint32_t count) { mFrameCounter = count; }
    // The window's surface as the headless platform made it (null while
    // closed).
    CHeadlessSurface* headless() const { return static_cast<CHeadlessSurface*>(getSurface()); }
};

// Attribute names and texts.
using WindowAttrs = std::vector<std::pair<std::string, std::string>>;

class WindowPlacementTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A root view of w x h design units below parent (ui by default) with
    // the attributes (aligned "bottom" unless they say otherwise), and its window "window" with the window attributes;
    // "content-ready" is run when open is set. The first line of any error
    // goes to lastError ("" when none). The root view and the window may be
    // of classes derived from the test's own.
    PlacedWindow* makeWindow(const char* name, const WindowAttrs& rootAttrs, int w, int h, bool open = true,
                             CObject* parent = nullptr, const WindowAttrs& windowAttrs = {},
                             const char* rootTag = "test:window-view", const char* windowTag = "test:placed-window");
    // Runs an event on the window; the first line of its error ("" for none).
    static std::string run(CObject* window, const char* event, Attrs args = {});
    // The screens: one main display (0, 0, 1440, 900) with the visible area
    // (0, 25, 1440, 875), plus the displays given.
    void resetScreens();

    static constexpr CPlatformRect kVisible{0.0, 25.0, 1440.0, 875.0};

    std::string lastError;
    filetest::TempFolder temp;
    std::unique_ptr<CAppDataGlobal> globalStore;
    std::unique_ptr<CAppDataGroup> groupStore;
    std::unique_ptr<CAppDataLocal> localStore;

private:
    CAppData* mPreviousStores[3] = {nullptr, nullptr, nullptr};
};
