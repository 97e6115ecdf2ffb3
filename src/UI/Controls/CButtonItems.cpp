// CButton: the item list behind a list button. Its top-level entries decide
// whether the list counts as empty, whether a click opens the popup or
// cycles the entries, and where stepping with the wheel and the extra
// mouse buttons lands. Every choice leaves the button as "popup-result".

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CDynList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"

namespace {

// The entry shown when a list has nothing to offer, and the titles that
// mean "no value".
const char* const kNoEntry = "---";
const char* const kUnknownValue = "?";

// Lists of at most this many entries cycle on a click instead of opening
// their popup.
constexpr std::int32_t kCycledEntries = 2;

const CString& entryText(const CStringArray& texts, std::int32_t index) {
    return index >= 0 && index < texts.count() ? texts[index] : CString::emptyString;
}

}  // namespace

void CButton::getItemTexts(CDynList* list, CStringArray& texts) {
    texts.clear();
    if (list) list->getItemTexts(0, texts);
}

CError* CButton::updateListState() {
    bool listEmpty = false;
    if (CDynList* list = mItemList.resolve()) {
        CStringArray texts;
        getItemTexts(list, texts);
        listEmpty = texts.count() == 0 || (texts.count() == 1 && texts[0].equals(kNoEntry));
    }
    const CString& title = getAttrStr("title");
    const bool undefined = title.equals(kNoEntry) || title.equals(kUnknownValue);
    TRV_CHECK_CTX(setAttrInt(CString("is-value-undefined"), undefined || listEmpty ? 1 : 0, true), getFullName());
    TRV_CHECK_CTX(setAttrInt(CString("is-item-list-empty"), listEmpty ? 1 : 0, true), getFullName());
    return nullptr;
}

CError* CButton::attrSelectedItem(const CAttrValue&) {
    TRV_CHECK_CTX(updateListState(), getFullName());
    return nullptr;
}

CError* CButton::attrTitle(const CAttrValue&) {
    TRV_CHECK_CTX(updateListState(), getFullName());
    return nullptr;
}

CError* CButton::onItemListUpdated() {
    TRV_CHECK_CTX(updateListState(), getFullName());
    return nullptr;
}

// ---- Clicks ----

CError* CButton::onPopupToggleCheckPress(CAttrMap& args) {
    if (CDynList* list = mItemList.resolve()) {
        CStringArray texts;
        getItemTexts(list, texts);
        if (texts.count() <= kCycledEntries) return nullptr;
    }
    // Open already: the press leaves it alone.
    const CString* popup = getLocalPopupName();
    if (popup && findObject(*popup)) return nullptr;
    TRV_CHECK_CTX(runEvent(CString("popup-toggle"), args), getFullName());
    return nullptr;
}

CError* CButton::onPopupToggleCheckRelease() {
    CDynList* list = mItemList.resolve();
    if (!list) return nullptr;
    CStringArray texts;
    getItemTexts(list, texts);
    const std::int32_t count = texts.count();
    // An empty list has no entry to go to.
    if (count == 0 || count > kCycledEntries) return nullptr;
    const std::int32_t after = getAttrInt("selected-item") + 1;
    const std::int32_t next = after < count ? after : 0;
    if (!CValueList::isItemEnabled(entryText(texts, next))) return nullptr;
    CAttrMap args;
    args.getOrCreate("index")->value.setInt(next);
    TRV_CHECK_CTX(runEvent(CString("popup-result"), args), getFullName());
    return nullptr;
}

// ---- Stepping ----

CError* CButton::selectNextItem(std::int32_t step, bool combineChanges) {
    CDynList* list = mItemList.resolve();
    if (!list) return nullptr;
    CStringArray texts;
    getItemTexts(list, texts);
    const std::int32_t count = texts.count();
    std::int32_t current = getAttrInt("selected-item");
    const std::int32_t start = current;
    bool found = false;
    for (std::int32_t attempts = count; attempts >= 1; --attempts) {
        std::int32_t candidate = current + step;
        if (candidate < 0) candidate = count - 1;
        current = candidate < count ? candidate : 0;
        if (!list->isItemDisabled(0, current) && CValueList::isItemEnabled(entryText(texts, current))) {
            found = true;
            break;
        }
    }
    if (!found || current == start) return nullptr;
    CAttrMap args;
    args.getOrCreate("combine-changes")->value.setInt(combineChanges ? 1 : 0);
    args.getOrCreate("index")->value.setInt(current);
    args.getOrCreate("text")->value.setText(entryText(texts, current));
    TRV_CHECK_CTX(runEvent(CString("popup-result"), args), getFullName());
    return nullptr;
}

CError* CButton::onMouseWheel(CAttrMap& args) {
    if (mIsMouseWheelDisabled) return nullptr;
    // Without the settings object the settings' own default holds: the
    // wheel leaves lists alone.
    const CGlobalSettings* settings = mGlobalSettings.resolve();
    if (!settings || !settings->isMouseWheelOnLists) return nullptr;
    const CAttrValue* delta = args.findAttr("delta");
    CAttrMap xbutton;
    xbutton.getOrCreate("xbutton")->value.setInt(delta && delta->getReal() < 0.0 ? 1 : 2);
    TRV_CHECK_CTX(onMouseXButtonRelease(xbutton), getFullName());
    return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& args) {
    if (mIsMouseWheelDisabled) return nullptr;
    bool gone = false;
    if (CError* error = runCommands("mouse-xbutton-release", &args, gone)) return error;
    if (gone || !mIsXButtonAllowed) return nullptr;
    const CAttrValue* xbutton = args.findAttr("xbutton");
    const std::int32_t which = xbutton ? xbutton->getInt() : 0;
    if (which == 1) TRV_CHECK_CTX(selectNextItem(+1, true), getFullName());
    if (which == 2) TRV_CHECK_CTX(selectNextItem(-1, true), getFullName());
    return nullptr;
}
