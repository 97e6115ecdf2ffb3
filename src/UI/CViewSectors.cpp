// The view's calls into its window's sector map.
#include "UI/CView.h"

void CView::invalidateViewSectors(const CViewRect&, CViewBasePlacement*) {}
void CView::createSectorMap() {}
void CView::destroySectorMap() {}
void CView::removeFromSectorMap() {}
void CView::moveInSectorMap(const CViewRect&, const CViewRect&) {}
