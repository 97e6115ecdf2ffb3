#pragma once

#include <ctime>

#include "Core/CTarget.h"
#include "UI/CTextView.h"

class CURLOpener;

// "ui:last-check-date": a text view that shows when the version-check page
// was last opened and opens it on "check". Its "title" is a template whose
// "%date%" stands for the date kept in the local application-data item
// "last-check-date" (e.g. "Dec 3, 2026"); without a stored date the title is
// empty. "check" posts "open-url" to the child ".url-opener" once its address
// passes the opener's rules; only when the opener reports the browser
// launched ("url-opened") is today's date stored and shown. A missing opener,
// a refused address or a failed launch leave the stored date as it was.
// Editor thread only.
class CLastCheckDate : public CTextView {
    TRV_OBJECT_CLASS(CLastCheckDate, CTextView)
public:
    // The wall clock of the date; replaceable for tests.
    using Clock = std::time_t (*)();

    CLastCheckDate() = default;
    ~CLastCheckDate() override;

    // CTextView::initChilds, then the opener, the title template and the
    // stored date, shown.
    CError* initChilds() override;
    void releaseLinks() override;

    // "check": asks the opener for the page.
    virtual CError* onCheck();
    // "url-opened": the opener launched the browser; records today.
    virtual CError* onUrlOpened();

    // "title" from the template and the stored date.
    CError* updateTitle();

    // The local date of t as "Mon D, YYYY" in English; empty when the time
    // cannot be converted.
    static CString formatDate(std::time_t t);
    // null: the system clock.
    static void setClock(Clock clock);

private:
    CString mLastCheckDate;
    CString mTitleTemplate;
    CTarget<CURLOpener> mUrlOpener;
};
