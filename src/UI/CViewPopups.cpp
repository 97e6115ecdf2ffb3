// The window and popup events of a view.

#include "UI/CView.h"

CError* CView::dumpTree(CObject*, std::int32_t, const CStringArray*) { return nullptr; }
CError* CView::onCloseWindow() { return nullptr; }
CError* CView::onDropFiles(CAttrMap&) { return nullptr; }
CError* CView::onMinimizeWindow() { return nullptr; }
CError* CView::onPreCloseWindow(CAttrMap&) { return nullptr; }
CError* CView::onPopupClosed() { return nullptr; }
CError* CView::onPopupCreated(CAttrMap&) { return nullptr; }
CError* CView::onPopupResult(CAttrMap&) { return nullptr; }
CError* CView::onPopupToggle(CAttrMap&) { return nullptr; }

