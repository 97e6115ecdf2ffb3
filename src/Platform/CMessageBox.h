#pragma once

#include "Core/CString.h"

class CRunLoop;

// A message for the user in the desktop's own message box, for failures
// that leave the editor without a window of its own to show them in:
// "zenity --error" when zenity is on the PATH, else "kdialog --error". The
// program is started through the current CProcessLauncher (no shell: the
// texts reach it as arguments, never interpreted; zenity without markup)
// and not waited for; it is reaped from loop's timers once the user closed
// it. UI thread (loop's thread).
class CMessageBox {
public:
    // The box with its title and text; false (and a line in the log) when
    // neither program is found or it cannot be started.
    static bool showError(const CString& title, const CString& text, CRunLoop* loop);
};
