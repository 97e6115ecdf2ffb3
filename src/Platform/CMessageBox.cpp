/*
 * Builds an argument vector for zenity, or else kdialog, with the title and text as their own
 * arguments. It starts that program through the current launcher without capturing its output. The
 * dialog is not waited for; given a loop, a CChildReaper with no proc collects its exit status
 * later.
 */
#include "Platform/CMessageBox.h"

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Platform/CChildReaper.h"
#include "Platform/CProcessLauncher.h"
#include "Platform/CRunLoop.h"

bool CMessageBox::showError(const CString& title, const CString& text, CRunLoop* loop) {
    CProcessLauncher* launcher = CProcessLauncher::getCurrent();
    CStringArray argv;
    if (launcher->findProgram(CString("zenity"))) {
        argv.addCopy(CString("zenity"));
        argv.addCopy(CString("--error"));
        argv.addCopy(CString("--no-markup"));
        // zenity takes the title and text joined to their options in one argument, while kdialog
        // takes them as separate arguments.
        argv.addCopy(CString("--title=") + title);
        argv.addCopy(CString("--text=") + text);
    } else if (launcher->findProgram(CString("kdialog"))) {
        argv.addCopy(CString("kdialog"));
        argv.addCopy(CString("--title"));
        argv.addCopy(title);
        argv.addCopy(CString("--error"));
        argv.addCopy(text);
    } else {
        logFormat(CString::emptyString, "No message box shown: neither \"zenity\" nor \"kdialog\" is installed");
        return false;
    }
    CProcessLauncher::Child child;
    if (CError* error = launcher->start(argv, false, child)) {
        CError::logAndDestroy(error);
        return false;
    }
    // The returned reaper is not kept, since it deletes itself once the dialog exits; with no
    // proc, nothing runs then.
    if (loop) CChildReaper::watch(loop, launcher, child.pid, nullptr, nullptr, 0);
    return true;
}
