#include "UI/CView.h"

#include "Core/CError.h"
#include "UI/CViewColorTable.h"

TRV_CLASS_INFO_BEGIN(CView)
    TRV_BIND_ATTR("color", attrColor);
    TRV_BIND_ATTR("debug-area", attrDebugArea);
    TRV_BIND_ATTR("image-set", attrImageSet);
    TRV_BIND_ATTR("image-set-range", attrImageSetRange);
    TRV_BIND_ATTR("is-gradient-animated", attrIsGradientAnimated);
    TRV_BIND_EVENT("close-window", onCloseWindow);
    TRV_BIND_EVENT_ARGS("drop-files", onDropFiles);
    TRV_BIND_EVENT("dynamic-palette-updated", onDynamicPaletteUpdated);
    TRV_BIND_EVENT("gradient-timer", onGradientTimer);
    TRV_BIND_EVENT("minimize-window", onMinimizeWindow);
    TRV_BIND_EVENT_ARGS("pre-close-window", onPreCloseWindow);
    TRV_BIND_EVENT("popup-closed", onPopupClosed);
    TRV_BIND_EVENT_ARGS("popup-created", onPopupCreated);
    TRV_BIND_EVENT_ARGS("popup-toggle", onPopupToggle);
    TRV_BIND_EVENT_ARGS("popup-result", onPopupResult);
    TRV_BIND_EVENT("request-view-area-updates", onRequestViewAreaUpdates);
TRV_CLASS_INFO_END

CView::~CView() {}

CError* CView::init() { return CViewBase::init(); }
CError* CView::initAttrs() { return CViewBase::initAttrs(); }
CError* CView::initChilds() { return CViewBase::initChilds(); }
void CView::detachFromParent() { CViewBase::detachFromParent(); }
CError* CView::updateLayoutAndHover() { return updateLayout(); }
double CView::getTime() { return 0.0; }
CError* CView::dumpTree(CObject*, std::int32_t, const CStringArray*) { return nullptr; }
CError* CView::attrColor(const CAttrValue&) { return nullptr; }
CError* CView::attrDebugArea(const CAttrValue&) { return nullptr; }
CError* CView::attrImageSet(const CAttrValue&) { return nullptr; }
CError* CView::attrImageSetRange(const CAttrValue&) { return nullptr; }
CError* CView::attrIsGradientAnimated(const CAttrValue&) { return nullptr; }
CError* CView::onCloseWindow() { return nullptr; }
CError* CView::onDropFiles(CAttrMap&) { return nullptr; }
CError* CView::onDynamicPaletteUpdated() { return nullptr; }
CError* CView::onGradientTimer() { return nullptr; }
CError* CView::onMinimizeWindow() { return nullptr; }
CError* CView::onPreCloseWindow(CAttrMap&) { return nullptr; }
CError* CView::onPopupClosed() { return nullptr; }
CError* CView::onPopupCreated(CAttrMap&) { return nullptr; }
CError* CView::onPopupResult(CAttrMap&) { return nullptr; }
CError* CView::onPopupToggle(CAttrMap&) { return nullptr; }
CError* CView::onRequestViewAreaUpdates() { return nullptr; }
CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    return CViewBase::handleViewAreaUpdate(total, clip);
}
void CView::paint(CSector*) {}
bool CView::prepare() { return true; }
CWindowRenderer* CView::getWindow() { return nullptr; }
CView* CView::getTopRootView() { return nullptr; }
double CView::getCursorScale() { return 1.0; }
void CView::getWindowScreenPos(double& x, double& y) { x = y = 0.0; }
std::int32_t CView::addRegion() { return -1; }
