/*
 * Turns an error into an error popup on the view. showErrorWindow takes the error's text, passing
 * whether a non-empty log file path is set, and opens nothing when that fails. openErrorWindow
 * builds the popup arguments and runs "popup-toggle", logging and destroying any error that comes
 * back.
 */
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CView.h"

bool CView::showErrorWindow(CError* error, const CString& title, bool copyAllowed) {
    const char* logPath = getLogFilePath();
    CString text;
    if (!CError::takeText(error, text, logPath && *logPath)) return false;
    openErrorWindow(text, title, copyAllowed);
    return true;
}

void CView::openErrorWindow(const CString& message, const CString& title, bool copyAllowed) {
    CAttrMap args;
    // onPopupToggle reads these. With always-create, an open popup of the same tag is closed and a
    // new one opens. With do-showerror 0, false is passed to openWindow.
    args.getOrCreate("do-showerror")->value.setInt(0);
    args.getOrCreate("is-popup-toggle-always-create")->value.setInt(1);
    args.getOrCreate("popup-tag")->value.setText(getAttrStr("win-error-message-tag"));
    if (!title.isEmpty()) args.getOrCreate("title")->value.setText(title.trimmed());
    args.getOrCreate("is-copy-to-clipboard-hidden")->value.setInt(copyAllowed ? 0 : 1);
    args.getOrCreate("title-message")->value.setText(message.trimmed());
    CView* root = getRootView();
    // Without a root view the owner is empty text.
    args.getOrCreate("owner-window")->value.setText(root ? root->getFullName() : CString());
    if (CError* error = runEvent(CString("popup-toggle"), args)) {
        CError::log(error);
        CError::destroy(error);
    }
}
