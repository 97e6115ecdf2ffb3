/*
 * Builds the screen list of the X11 back-end afresh from the server on every call: the active
 * RandR monitors with the primary one first, else the root window's size, each paired with its
 * part of the current desktop's work area. Root pixels become points with the back-end's pixel
 * ratio, and lookups by index re-query and fall back to the first screen.
 */
#include "Platform/UI/X11/CX11Screens.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

#include "Platform/UI/CPlatformPixelRect.h"
#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

CPlatformRect toPoints(const CPlatformPixelRect& box, double ratio) {
    // Example: a 1920-pixel width at ratio 2 gives 960 points.
    return CPlatformRect{box.x / ratio, box.y / ratio, box.width / ratio, box.height / ratio};
}

// The 32-bit items of a CARDINAL property of the root window.
bool readCardinals(Display* display, Window root, Atom property, CArray<long>& out) {
    // The output is emptied first, so a failing read leaves it empty.
    out.clear();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    if (type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const long* items = reinterpret_cast<const long*>(data);
        // With format 32 Xlib hands each item as a long, so items are stepped by sizeof(long)
        // whatever its size.
        for (unsigned long i = 0; i < count; ++i) out.add(items[i]);
    }
    if (data) XFree(data);
    // A missing, empty or wrongly typed property gives false.
    return !out.isEmpty();
}

}  // namespace

void CX11Screens::query(CArray<Screen>& screens) {
    screens.clear();
    CX11Connection* connection = mPlatform.acquireConnection();
    if (!connection) {
        // Without a display one default Screen stands in, so the list always has at least one
        // entry.
        screens.add(Screen{});
        return;
    }
    Display* display = connection->display();
    const Window root = connection->root();
    CArray<CPlatformPixelRect> monitors;
    if (connection->hasMonitors()) {
        int count = 0;
        // Only active monitors; zero or negative sizes are skipped.
        if (XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const CPlatformPixelRect box{info[i].x, info[i].y, info[i].width, info[i].height};
                if (box.width <= 0 || box.height <= 0) continue;
                // The primary monitor goes to the front, so index 0 is the primary screen.
                if (info[i].primary)
                    monitors.insert(0, box);
                else
                    monitors.add(box);
            }
            XRRFreeMonitors(info);
        }
    }
    // No RandR or no usable monitor: the whole root window is one screen.
    if (monitors.isEmpty()) {
        Window rootReturn = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth);
        monitors.add(CPlatformPixelRect{0, 0, std::int32_t(width), std::int32_t(height)});
    }

    // The work area of the current desktop (four items per desktop).
    bool hasWorkArea = false;
    CPlatformPixelRect workArea{};
    CArray<long> values;
    // _NET_WORKAREA holds x, y, width and height per desktop; the first four items are used unless
    // a valid current desktop says otherwise.
    if (readCardinals(display, root, connection->atoms().netWorkarea, values) && values.count() >= 4) {
        long desktop = 0;
        CArray<long> current;
        // A negative current desktop, or one past the listed work areas, leaves desktop 0.
        // Example: desktop 2 needs at least 12 items and reads items 8 to 11.
        if (readCardinals(display, root, connection->atoms().netCurrentDesktop, current) && current[0] >= 0 &&
            (current[0] + 1) * 4 <= values.count())
            desktop = current[0];
        const int first = int(desktop * 4);
        workArea = CPlatformPixelRect{std::int32_t(values[first]), std::int32_t(values[first + 1]),
                                      std::int32_t(values[first + 2]), std::int32_t(values[first + 3])};
        // A work area of zero width or height is treated as none.
        hasWorkArea = workArea.width > 0 && workArea.height > 0;
    }
    const double ratio = mPlatform.getPixelRatio();
    for (const CPlatformPixelRect& monitor : monitors) {
        CPlatformPixelRect visible = hasWorkArea ? monitor.intersected(workArea) : monitor;
        // A work area beside this monitor leaves it whole.
        if (visible.isEmpty()) visible = monitor;
        screens.add(Screen{toPoints(monitor, ratio), toPoints(visible, ratio)});
    }
    // Runs after the round trips above so queued events get drained.
    mPlatform.settle();
}

CX11Screens::Screen CX11Screens::at(int index) {
    CArray<Screen> screens;
    query(screens);
    // An out-of-range index reads screen 0, which always exists.
    return screens[index >= 0 && index < screens.count() ? index : 0];
}

int CX11Screens::getCount() {
    CArray<Screen> screens;
    query(screens);
    return screens.count();
}

CPlatformRect CX11Screens::getFrame(int index) { return at(index).frame; }

CPlatformRect CX11Screens::getVisibleFrame(int index) { return at(index).visible; }
