// How units that come before the view class in the build reach views: the
// interval timer finds its view's window, and the UI param update handler
// of a view reads and sets the view's disabled state.
#include "UI/CIntervalTimer.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace {

bool isView(CObject* object) { return dynamic_cast<CView*>(object) != nullptr; }

CObject* windowOfView(CObject* view) { return CView::findWindowOf(static_cast<CView*>(view)); }

CObject* handlerView(CUIParamUpdateHandler* handler) { return dynamic_cast<CView*>(handler); }

CError* setViewDisabled(CObject* view, bool disabled) { return static_cast<CView*>(view)->setDisabled(disabled); }

const CIntervalTimer::ViewAccess kTimerViews{&isView, &windowOfView};
const CUIParamUpdateHandler::ViewAccess kHandlerViews{&handlerView, &setViewDisabled};

}  // namespace

CObject* CView::findWindowOf(CView* view) { return view->findWindowObject(); }

void CView::installViewAccess() {
    CIntervalTimer::setViewAccess(&kTimerViews);
    CUIParamUpdateHandler::setViewAccess(&kHandlerViews);
}

void CView::removeViewAccess() {
    CIntervalTimer::setViewAccess(nullptr);
    CUIParamUpdateHandler::setViewAccess(nullptr);
}
