/*
 * Drives a drop-down that picks the interface scale. Changes of "scale", "scale2" and
 * "scale-usesr" refresh the button's title and selected item from "scale". A "select-scale" pick
 * and a "scale-usesr" change both go through applyScale. It checks the scale, stores it as
 * fixed-point text and, when the root's "VisualScale" allows, brackets the store with two window
 * re-scale passes.
 */
#include "UI/Controls/CSelectorScale.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "Core/CUIScaleSetting.h"
#include "Other/GraphicsRound.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"

TRV_CLASS_INFO_BEGIN(CSelectorScale)
    TRV_BIND_ATTR("scale", attrScale);
    TRV_BIND_ATTR("scale2", attrScale2);
    TRV_BIND_ATTR("scale-usesr", attrScaleUsesr);
    TRV_BIND_EVENT_ARGS("select-scale", onSelectScale);
TRV_CLASS_INFO_END

CSelectorScale::~CSelectorScale() = default;

CError* CSelectorScale::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    return nullptr;
}

CError* CSelectorScale::initChilds() {
    // The three targets are named by attributes and resolved at each use; the button is refreshed
    // once here so its title is right before any attribute change arrives.
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    mDropdownButton.init(this, CString::emptyString, CString::emptyString, nullptr, CString("dropdown-button-path"));
    mSharedAttribute.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    mSharedAttribute2.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute2"));
    TRV_CHECK_CTX(updateDropdownButton(), getFullName());
    return nullptr;
}

void CSelectorScale::releaseLinks() {
    mDropdownButton.reset();
    mSharedAttribute.reset();
    mSharedAttribute2.reset();
    CView::releaseLinks();
}

CError* CSelectorScale::attrScale(const CAttrValue&) { return updateDropdownButton(); }
CError* CSelectorScale::attrScale2(const CAttrValue&) { return updateDropdownButton(); }

CError* CSelectorScale::attrScaleUsesr(const CAttrValue&) {
    TRV_CHECK_CTX(updateDropdownButton(), getFullName());
    // Re-applies the current "scale" after refreshing the button, so it passes the same checks as
    // a pick.
    TRV_CHECK_CTX(applyScale(getAttrDouble("scale")), getFullName());
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& args) {
    CString text;
    if (const auto* entry = args.find(CString("text"))) text = entry->value.getText();
    CStringArray pieces;
    // An item text such as "125%;1.25" gives two pieces, the second parsed as 1.25; any other
    // piece count or an unparsable number is ignored without error.
    CString::split(text, pieces, U';', false, true);
    if (pieces.count() != 2) return nullptr;
    bool ok = false;
    const double scale = parseDouble(*pieces.at(1), &ok);
    if (!ok) return nullptr;
    return applyScale(scale);
}

CError* CSelectorScale::updateDropdownButton() {
    CButton* button = mDropdownButton.resolve();
    if (!button) return nullptr;
    // For example a scale of 1.25 gives 125, so the title is "125%".
    const CString title = CString::fromInt64(roundToInt64(getAttrDouble("scale") * 100.0)) + "%";
    TRV_CHECK_CTX(button->setAttribute(CString("title"), title, true), getFullName());
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list) return nullptr;
    const CStringArray& items = list->getItems();
    for (int i = 0; i < items.count(); ++i) {
        const CString& item = *items.at(i);
        const int cut = item.findLast(";");
        // Only items whose last ';' sits right after a prefix as long as the title are compared:
        // "125%;1.25" has cut 4 for the title "125%". Items without ';' are skipped, and with no
        // match the selected item is left as it was.
        if (cut < 0 || cut != title.length()) continue;
        if (item.substring(0, cut) == title) {
            TRV_CHECK_CTX(button->setAttrInt(CString("selected-item"), i, true), getFullName());
            break;
        }
    }
    return nullptr;
}

CError* CSelectorScale::updateWindows(std::int32_t mode) {
    CWindowSharedData* shared = getWindowSharedData();
    if (!shared) return nullptr;
    // A copy: a window's event may change the list.
    CStringArray names;
    const auto& open = shared->getOpenWindows();
    for (int i = 0; i < open.count(); ++i) names.addCopy(*open.at(i));
    for (int i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(*names.at(i)));
        if (!window || window->isClosePending()) continue;
        CAttrMap args;
        args.getOrCreate("mode")->value.setFromText(CString::fromInt(mode));
        TRV_CHECK_CTX(window->runEvent(CString("update-window-scale"), args), getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::applyScale(double scale) {
    // Only a scale the editor can open with is stored, whether a pick or a
    // stored value re-applied asks for it.
    if (!CUIScaleSetting::accepts(scale)) return nullptr;
    CSharedAttribute* shared = mSharedAttribute.resolve();
    // The second shared attribute only has to resolve; the value goes to the first.
    if (!shared || !mSharedAttribute2.resolve()) return nullptr;
    CObject* root = getRoot();
    const double visualScale = root ? root->getAttrDouble("VisualScale") : 0.0;
    // True only when VisualScale is 0 (or infinite), which includes the case of no root.
    const bool followStored = std::fabs(visualScale) <= std::fabs(visualScale) * 2.2204461e-16;
    if (followStored) TRV_CHECK_CTX(updateWindows(1), getFullName());
    // A scale of 1.25 is stored as 12500 with four fraction digits; the windows get mode 1 before
    // this store and mode 2 after it.
    TRV_CHECK_CTX(shared->storeValue(CString::fromFixedPoint(roundToInt64(scale * 10000.0), 4)), getFullName());
    if (followStored) TRV_CHECK_CTX(updateWindows(2), getFullName());
    return nullptr;
}
