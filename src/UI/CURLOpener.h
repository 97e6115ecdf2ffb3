#pragma once

#include "Core/CObject.h"

// "ui:url-opener": its event "open-url" (typically run by a button's click)
// opens the web address of its attribute "url" in the user's browser. The
// address goes to "xdg-open" as one argument, without a shell, and only
// http and https addresses are opened; anything else is refused and
// logged, as is a launch that fails. With the argument "report-launch" set,
// a successful launch runs "url-opened" on the object named by "sender"
// (the poster of a bridged "open-url"), so that it can record the visit.
class CURLOpener : public CObject {
    TRV_OBJECT_CLASS(CURLOpener, CObject)
public:
    CURLOpener() = default;

    // "open-url": never fails; problems are logged.
    virtual CError* onOpenUrl(CAttrMap& args);

    // Starts the browser on "url"; true when the launch started.
    bool openAddress();

    // The address handed to the browser for a "url" text: each blank
    // becomes "%20" and each character above 127 its UTF-8 bytes as "%XX";
    // nothing else changes ("&" and ";" stay). Returns null on success, else
    // why the text is refused: empty, a scheme other than http or https
    // (compared without case), no host, or a character that no address
    // holds (control characters, quotes, "<", ">", "\", "^", "`", "{", "|",
    // "}").
    static const char* makeAddress(const CString& url, CString& address);
};
