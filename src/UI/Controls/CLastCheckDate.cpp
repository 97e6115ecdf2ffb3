/*
 * Shows when the version check page was last opened: the stored date replaces each "%date%" in the
 * view's title template, and the title stays empty until a date is stored. A "check" event builds
 * the page address from the opener's "url" attribute and posts "open-url" to the opener, or shows
 * an error window when no desktop opener program is found. The "url-opened" event formats the
 * current time from the replaceable clock, stores it under "last-check-date" in the local
 * application data and refreshes the title. initChilds must run first: it binds the opener, reads
 * the template and loads the stored date.
 */
#include "UI/Controls/CLastCheckDate.h"

#include <cstdio>

#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Platform/CProcessLauncher.h"
#include "UI/CURLOpener.h"

TRV_CLASS_INFO_BEGIN(CLastCheckDate)
    TRV_BIND_EVENT("check", onCheck);
    TRV_BIND_EVENT("url-opened", onUrlOpened);
TRV_CLASS_INFO_END

namespace {

const char* const kItemName = "last-check-date";
const char* const kPlaceholder = "%date%";

std::time_t systemClock() { return std::time(nullptr); }

// The clock that onUrlOpened reads; setClock with null restores the system clock.
CLastCheckDate::Clock sClock = &systemClock;

}  // namespace

CLastCheckDate::~CLastCheckDate() = default;

void CLastCheckDate::setClock(Clock clock) { sClock = clock ? clock : &systemClock; }

// Month abbreviation, day, then the four-digit year (tm_year + 1900); an empty result when the
// local conversion fails, which makes onUrlOpened change nothing.
CString CLastCheckDate::formatDate(std::time_t t) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    // The month check keeps the table index in range.
    if (!localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11) return CString();
    char text[48];
    std::snprintf(text, sizeof text, "%s %d, %d", kMonths[local.tm_mon], local.tm_mday, local.tm_year + 1900);
    return CString(text);
}

CError* CLastCheckDate::initChilds() {
    TRV_CHECK_CTX(CTextView::initChilds(), getFullName());
    mUrlOpener.init(this, CString(".url-opener"), CString::emptyString, nullptr, CString::emptyString);
    mUrlOpener.isRequired = true;
    // Read once, because updateTitle overwrites the "title" attribute with the expanded text.
    mTitleTemplate = getAttrStr("title");
    CAppData* store = CAppData::localStore();
    mLastCheckDate = store ? store->readString(CString(kItemName), CString()) : CString();
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

void CLastCheckDate::releaseLinks() {
    mUrlOpener.reset();
    CTextView::releaseLinks();
}

CError* CLastCheckDate::updateTitle() {
    if (mLastCheckDate.isEmpty()) {
        TRV_CHECK_CTX(setAttribute(CString("title"), CString(), true), getFullName());
        return nullptr;
    }
    CString title = mTitleTemplate;
    const CString placeholder(kPlaceholder);
    // Searching on after each inserted date: a date never gets replaced.
    for (int at = title.find(placeholder, 0); at >= 0;
         at = title.find(placeholder, at + mLastCheckDate.length()))
        title = title.substring(0, at) + mLastCheckDate + title.substring(at + placeholder.length());
    // The date comes from application data and the template was expanded
    // when the view was built: shown as it is.
    TRV_CHECK_CTX(setAttributeRaw(CString("title"), title, true), getFullName());
    return nullptr;
}

CError* CLastCheckDate::onCheck() {
    // A missing opener is logged by the required reference.
    CURLOpener* opener = mUrlOpener.resolve();
    if (!opener) return nullptr;
    CString address;
    // makeAddress returns a problem text on failure, or null with the address filled in.
    if (const char* problem = CURLOpener::makeAddress(opener->getAttrStr("url"), address)) {
        logFormat(getFullName(), "The version check page was not opened: %s.", problem);
        return nullptr;
    }
    // Without the desktop's opener nothing would show: the user is told
    // what to install, and where the page is, in the editor's error window
    // (the main window's, which stays when the settings popup closes).
    if (!CProcessLauncher::getCurrent()->findProgram(CString("xdg-open"))) {
        CString message("The version check page could not be opened: no web browser opener was found. Please "
                        "install \"xdg-open\" (package xdg-utils), or open ");
        message.append(address);
        message.append(CString(" in a web browser."));
        CView* shower = getTopRootView();
        // Falls back to this view when there is no root view or it has no "win-error-message-tag".
        if (!shower || shower->getAttrStr("win-error-message-tag").isEmpty()) shower = this;
        shower->openErrorWindow(message, CString("Check for update"), true);
        return nullptr;
    }
    CAttrMap args;
    // The opener gets "report-launch" set to 1; the date is only stamped when "url-opened" comes
    // back.
    args.getOrCreate("report-launch")->value.setInt(1);
    opener->postBridgedEvent(getFullName(), CString("open-url"), args);
    return nullptr;
}

CError* CLastCheckDate::onUrlOpened() {
    const CString date = formatDate(sClock());
    if (date.isEmpty()) return nullptr;
    mLastCheckDate = date;
    if (CAppData* store = CAppData::localStore()) store->writeString(CString(kItemName), mLastCheckDate, this);
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}
