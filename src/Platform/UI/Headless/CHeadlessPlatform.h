#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Platform/UI/CUIPlatform.h"
#include "Platform/UI/Headless/CHeadlessClock.h"
#include "Platform/UI/Headless/CHeadlessPointer.h"
#include "Platform/UI/Headless/CHeadlessScreens.h"

class CHeadlessSurface;

// The headless back-end of the platform layer, for tests and the snapshot
// tool: the constructing thread is the UI thread, its run loop the UI loop
// on a virtual clock (CHeadlessClock); screens, pointer, buttons and
// modifiers are scripted; surfaces are off-screen framebuffers
// (CHeadlessSurface); the processor count is injected (4 until set).
//
//   CHeadlessPlatform platform;          // becomes CUIPlatform::getCurrent()
//   platform.pointer.setPosition(100, 80);
//   ... open a window: its surface is platform.getLastSurface() ...
//   platform.advance(33);                // timers of the next 33 ms fire
//
// While it lives it is the current back-end; the one before is restored
// when it goes.
class CHeadlessPlatform : public CUIPlatform {
public:
    CHeadlessPlatform();
    ~CHeadlessPlatform() override;

    // ---- CUIPlatform ----
    CRunLoop* getUILoop() override { return clock.getLoop(); }
    CPlatformPointer* getPointer() override { return &pointer; }
    CPlatformScreens* getScreens() override { return &screens; }
    CNativeSurface* createSurface(const CNativeSurface::Params& params) override;
    std::int32_t getProcessorCount() override { return mProcessorCount; }
    double getDisplayPixelRatio() override { return mPixelRatio; }

    // ---- Script ----
    void setProcessorCount(std::int32_t count) { mProcessorCount = count > 0 ? count : 1; }
    // The pixel ratio of surfaces made from now on (1 until set).
    void setPixelRatio(double ratio) { mPixelRatio = ratio > 0.0 ? ratio : 1.0; }
    double getPixelRatio() const { return mPixelRatio; }
    // The frame of the host's window that embedded surfaces report as
    // their opener's top-level frame.
    void setHostWindowFrame(const CPlatformRect& frame) { mHostFrame = frame; }
    const CPlatformRect& getHostWindowFrame() const { return mHostFrame; }

    // ---- The loop ----
    int pump() { return clock.pump(); }
    int advance(std::uint64_t ms) { return clock.advance(ms); }

    // ---- Surfaces alive, in the order they were made ----
    const CArray<CHeadlessSurface*>& getSurfaces() const { return mSurfaces; }
    CHeadlessSurface* getLastSurface() const { return mSurfaces.isEmpty() ? nullptr : mSurfaces.last(); }

    CHeadlessPointer pointer;
    CHeadlessScreens screens;
    // The virtual clock of the UI loop (the constructing thread's loop).
    CHeadlessClock clock;

private:
    friend class CHeadlessSurface;
    void forget(CHeadlessSurface* surface);

    CUIPlatform* mPrevious;
    std::int32_t mProcessorCount = 4;
    double mPixelRatio = 1.0;
    CPlatformRect mHostFrame;
    CArray<CHeadlessSurface*> mSurfaces;
};
