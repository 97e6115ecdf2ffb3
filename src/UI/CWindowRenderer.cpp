#include "UI/CWindowRenderer.h"

#include <unistd.h>

#include <new>

#include "Core/CMemPool.h"
#include "UI/CGlobalSettings.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

std::int32_t CWindowRenderer::sProcessorCount = 1;
CWindowRenderer::WindowList* CWindowRenderer::sWindowList = nullptr;

TRV_CLASS_INFO_BEGIN(CWindowRenderer)
TRV_CLASS_INFO_END

// Members go in reverse order: the shared-data target, the unique name, the
// global-settings target; then the object.
CWindowRenderer::~CWindowRenderer() = default;

void CWindowRenderer::releaseLinks() {
    // The process-wide record must never keep a window that is going.
    CKeyTargetWindow::clearTarget(this);
    CObject::releaseLinks();
}

bool CWindowRenderer::isBlocked() const { return mRootView && mRootView->getAttrBool("is-blocked"); }

double CWindowRenderer::getPixelRatio() const {
    if (!mRootView || !mRootView->getArea()) return 1.0;
    const CViewScaleRecord* record = mRootView->getArea()->scaleRecord();
    return record ? record->pixelRatio : 1.0;
}

double CWindowRenderer::getInvPixelRatio() const {
    if (!mRootView || !mRootView->getArea()) return 1.0;
    const CViewScaleRecord* record = mRootView->getArea()->scaleRecord();
    return record ? record->invPixelRatio : 1.0;
}

void CWindowRenderer::getLayoutSize(double& width, double& height) const {
    width = height = 0.0;
    if (!mRootView || !mRootView->getArea()) return;
    const CViewRect& clip = mRootView->getArea()->clipRect();
    width = clip.width;
    height = clip.height;
}

void CWindowRenderer::getContentSize(double& width, double& height) const {
    getLayoutSize(width, height);
    const double inverse = getInvPixelRatio();
    width *= inverse;
    height *= inverse;
}

CPlatformRect CWindowRenderer::getContentRect() const {
    CPlatformRect rect;
    rect.x = mActualX;
    rect.y = mActualY;
    getContentSize(rect.width, rect.height);
    return rect;
}

bool CWindowRenderer::isSelfOrInside(const CObject* a, const CObject* b) {
    if (a == b) return true;
    return a && b && a->isSelfOrDescendantOf(b->getFullName());
}

void CWindowRenderer::initProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    sProcessorCount = online > 0 ? static_cast<std::int32_t>(online) : 1;
}

void CWindowRenderer::initWindowList() {
    if (!sWindowList) sWindowList = ::new (memAlloc(sizeof(WindowList))) WindowList();
}

void CWindowRenderer::releaseWindowList() {
    if (!sWindowList) return;
    sWindowList->~WindowList();
    memFree(sWindowList);
    sWindowList = nullptr;
}
