#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/UI/CNativeSurface.h"

class CPlatformPointer;
class CPlatformScreens;
class CRunLoop;

// One back-end of the editor's platform layer: the UI thread's loop, the
// pointer, the screens, native surfaces and the processor count. The
// editor reaches the back-end in use through getCurrent(); the X11
// back-end serves a host, the headless one tests and the snapshot tool.
//
// The UI loop is the run loop of the UI thread (Platform/CRunLoop.h): any
// thread posts calls to it, repeating timers and descriptor watches run on
// it, and its clock is CMonotonicClock.
class CUIPlatform : public CCheckedObject {
public:
    ~CUIPlatform() override = default;

    // The UI thread's run loop (not counted: valid while the back-end lives).
    virtual CRunLoop* getUILoop() = 0;
    virtual CPlatformPointer* getPointer() = 0;
    virtual CPlatformScreens* getScreens() = 0;
    // A new surface (the caller deletes it), or null when the system
    // refuses one.
    virtual CNativeSurface* createSurface(const CNativeSurface::Params& params) = 0;
    // The processors that the renderer sizes its worker threads by (at
    // least 1).
    virtual std::int32_t getProcessorCount() = 0;
    // Backing pixels per point of the display, the ratio of surfaces that
    // have no host scale (1 here).
    virtual double getDisplayPixelRatio() { return 1.0; }

    // The back-end in use (null: none). Set on the UI thread before an
    // editor opens.
    static CUIPlatform* getCurrent();
    static void setCurrent(CUIPlatform* platform);
};
