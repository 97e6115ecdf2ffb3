#pragma once

#include "UI/Controls/CWinDrag.h"

// "ui:win-error-message": the root view of the error-message popup that
// CView::showErrorWindow opens, a draggable window frame. Its data set shows
// the message ("title-message") and offers a button whose command runs
// "copy-to-clipboard", which puts the message on the clipboard as it is
// (UTF-8 plain text, any character).
class CWinErrorMessage : public CWinDrag {
    TRV_OBJECT_CLASS(CWinErrorMessage, CWinDrag)
public:
    CWinErrorMessage() = default;
    ~CWinErrorMessage() override;

    // "copy-to-clipboard". Never fails.
    virtual CError* onCopyToClipboard();
};
