/*
 * Forwards named events to the surface's target object and filters scale factors given by the
 * host.
 */
#include "Platform/UI/CNativeSurface.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CObject.h"

bool CNativeSurface::sendEvent(const char* name, CAttrMap* args) {
    // Returns true whenever a target exists, even when the event fails; its error is only logged
    // and destroyed.
    if (!mTarget) return false;
    const CString event(name);
    if (CError* error = args ? mTarget->runEvent(event, *args) : mTarget->runEvent(event)) {
        CError::log(error);
        CError::destroy(error);
    }
    return true;
}

// NaN, infinite, zero and negative scales all become 0.0.
double CNativeSurface::validHostScale(double scale) { return scale > 0.0 && std::isfinite(scale) ? scale : 0.0; }
