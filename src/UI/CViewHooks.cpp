// How units that come before the view class in the build reach views: the
// interval timer finds its view's window, the UI param update handler of a
// view reads and sets the view's disabled state, and the file dialog shows
// a requesting view's errors in its error window.
#include "UI/CFileDialog.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace {

bool isView(CObject* object) { return dynamic_cast<CView*>(object) != nullptr; }

CObject* windowOfView(CObject* view) { return CView::findWindowOf(static_cast<CView*>(view)); }

CObject* handlerView(CUIParamUpdateHandler* handler) { return dynamic_cast<CView*>(handler); }

CError* setViewDisabled(CObject* view, bool disabled) { return static_cast<CView*>(view)->setDisabled(disabled); }

void showViewError(CObject* view, CError* error) { static_cast<CView*>(view)->showErrorWindow(error, CString(), true); }

const CIntervalTimer::ViewAccess kTimerViews{&isView, &windowOfView};
const CUIParamUpdateHandler::ViewAccess kHandlerViews{&handlerView, &setViewDisabled};
const CFileDialog::ViewAccess kDialogViews{&isView, &showViewError};

}  // namespace

CObject* CView::findWindowOf(CView* view) { return view->findWindowObject(); }

void CView::installViewAccess() {
    CIntervalTimer::setViewAccess(&kTimerViews);
    CUIParamUpdateHandler::setViewAccess(&kHandlerViews);
    CFileDialog::setViewAccess(&kDialogViews);
}

void CView::removeViewAccess() {
    CIntervalTimer::setViewAccess(nullptr);
    CUIParamUpdateHandler::setViewAccess(nullptr);
    CFileDialog::setViewAccess(nullptr);
}
