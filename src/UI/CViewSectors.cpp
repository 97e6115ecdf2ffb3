// The view's part in its window's sector map: the root view owns the map,
// every view enters it through its area updates and leaves it when it is
// detached.
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

void CView::createSectorMap() {
    delete mSectorMap;
    mSectorMap = new CSectorMap();
}

void CView::destroySectorMap() {
    delete mSectorMap;
    mSectorMap = nullptr;
}

void CView::invalidateViewSectors(const CViewRect&, CViewBasePlacement* view) {
    if (!mSectorMap || !getArea()) return;
    mSectorMap->invalidateView(getArea()->totalRect(), dynamic_cast<CView*>(view));
}

void CView::removeFromSectorMap() {
    if (CSectorMap* map = mRootView->mSectorMap) map->removeView(this, getArea()->clipRect());
}

void CView::moveInSectorMap(const CViewRect& oldClip, const CViewRect& newClip) {
    if (!mRootView) return;
    if (CSectorMap* map = mRootView->mSectorMap) map->moveView(this, oldClip, newClip);
}
