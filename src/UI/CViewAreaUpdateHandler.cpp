#include "UI/CViewAreaUpdateHandler.h"

#include "Core/CLog.h"

CViewAreaUpdateHandler::~CViewAreaUpdateHandler() = default;

// With debug set, one log line with the view's name and both rectangles; the
// clip reads "no" when it equals the total.
CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (!debug) return nullptr;
    const bool same = CViewRect::isSame(total, clip);
    CString narrowName;
    CString::toNarrow(narrowName, name);
    const CString totalText = CViewRect::toText(total);
    const CString clipText = same ? CString("no") : CViewRect::toText(clip);
    logFormat(CString::emptyString, "handleViewAreaUpdate \"%s\" Total=%s Clip=%s", narrowName.cText(),
              totalText.cText(), clipText.cText());
    return nullptr;
}

CError* CViewAreaUpdateHandler::updateCompactSize() { return nullptr; }
