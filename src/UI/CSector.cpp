/*
 * Frees the owned bitmap on destruction; both queries scan their lists linearly, comparing view
 * pointers.
 */
#include "UI/CSector.h"

CSector::~CSector() {
    delete bitmap;
}

bool CSector::isCached(const CView* view) const {
    for (CView* cached : cachedViews)
        if (cached == view) return true;
    return false;
}

bool CSector::contains(const CView* view) const {
    for (auto& node : layers)
        for (CView* listed : node.value)
            if (listed == view) return true;
    return false;
}
