// Scale, placement and positions of the window renderer in their simplest
// form, until their own units take over: the scale record stays as the
// layout made it, a window stays where its opener put it and no position
// is stored.
#include "Core/CError.h"
#include "UI/CWindowRenderer.h"

CError* CWindowRenderer::attrIsRetinaMode(const CAttrValue&) { return nullptr; }

CError* CWindowRenderer::attrXY(const CAttrValue&) {
    mX = getAttrInt("x");
    mY = getAttrInt("y");
    TRV_CHECK_CTX(followGeometry(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onConstrainWindow() { return nullptr; }
CError* CWindowRenderer::onUpdatePixelSize() { return nullptr; }

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap&) {
    TRV_CHECK_CTX(followGeometry(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap&) { return nullptr; }
CError* CWindowRenderer::updateScale(bool) { return nullptr; }
CError* CWindowRenderer::updateWindowGeometry() { return nullptr; }
CError* CWindowRenderer::createWindow() { return nullptr; }
CError* CWindowRenderer::placePopup() { return nullptr; }
CError* CWindowRenderer::constrainToScreen() { return nullptr; }
bool CWindowRenderer::getScreenAndContentRects(CPlatformRect&, CPlatformRect&) { return false; }
void CWindowRenderer::getMainScreenVisibleRect(CPlatformRect& rect) { rect = CPlatformRect{}; }
bool CWindowRenderer::getScreenVisibleRect(double, double, CPlatformRect&, bool) { return false; }

CError* CWindowRenderer::onUpdateActualPosTimer() { return nullptr; }
CError* CWindowRenderer::onUpdateWindowOrigin() { return nullptr; }
CError* CWindowRenderer::updateActualPos(bool) { return nullptr; }
void CWindowRenderer::storeWindowPosition() {}
CError* CWindowRenderer::restoreWindowPosition() { return nullptr; }
