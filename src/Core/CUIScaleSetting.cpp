/*
 * Reads the "ui-scale" setting from the local store, falling back to 1.0, and clamps it to
 * kMin..kMax.
 */
#include "Core/CUIScaleSetting.h"

#include <cmath>

#include "Core/CAppData.h"
#include "Core/CString.h"

double CUIScaleSetting::read() {
    CAppData* store = CAppData::localStore();
    if (!store) return 1.0;
    bool ok = false;
    const double scale = parseDouble(store->readString(CString("ui-scale"), CString("1.0")), &ok);
    // Unparsable text and infinite or NaN values fall back to 1.0, as a missing store does.
    if (!ok || !std::isfinite(scale)) return 1.0;
    if (scale < kMin) return kMin;
    if (scale > kMax) return kMax;
    return scale;
}

bool CUIScaleSetting::accepts(double scale) { return std::isfinite(scale) && scale >= kMin && scale <= kMax; }
