/*
 * Builds the headless back-end on the constructing thread's run loop, tracks its surfaces so that
 * they can be detached when it goes, and swaps itself in as the current back-end.
 */
#include "Platform/UI/Headless/CHeadlessPlatform.h"

#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"

CHeadlessPlatform::CHeadlessPlatform() : clock(CRunLoop::acquireCurrent()), mPrevious(CUIPlatform::getCurrent()) {
    clock.getLoop()->release();  // the clock keeps its own reference
    CUIPlatform::setCurrent(this);
}

CHeadlessPlatform::~CHeadlessPlatform() {
    // Surfaces that outlive the platform no longer reach it.
    for (CHeadlessSurface* surface : mSurfaces) surface->detachPlatform();
    // Restores the earlier back-end only while this one is still current, so a back-end set later
    // stays in place.
    if (CUIPlatform::getCurrent() == this) CUIPlatform::setCurrent(mPrevious);
}

CNativeSurface* CHeadlessPlatform::createSurface(const CNativeSurface::Params& params) {
    CHeadlessSurface* surface = new CHeadlessSurface(params, *this);
    mSurfaces.add(surface);
    return surface;
}

void CHeadlessPlatform::forget(CHeadlessSurface* surface) {
    const int index = mSurfaces.indexOf(surface);
    if (index >= 0) mSurfaces.remove(index);
}
