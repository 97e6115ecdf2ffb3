/*
 * Records each warp and cursor call in order while also updating the pointer's current state.
 */
#include "Platform/UI/Headless/CHeadlessPointer.h"

void CHeadlessPointer::warp(double x, double y) {
    mWarps.add(Warp{x, y});
    mX = x;
    mY = y;
}

void CHeadlessPointer::setCursorHidden(bool hidden) {
    mCursorCalls.add(hidden ? 1 : 0);
    mHidden = hidden;
}
