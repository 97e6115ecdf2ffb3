#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"

TRV_CLASS_INFO_BEGIN(CWinErrorMessage)
    TRV_BIND_EVENT("copy-to-clipboard", onCopyToClipboard);
TRV_CLASS_INFO_END

CWinErrorMessage::~CWinErrorMessage() = default;

CError* CWinErrorMessage::onCopyToClipboard() {
    // The text as it is: the clipboard takes every character.
    setClipboardText(getAttrStr("title-message"));
    return nullptr;
}
