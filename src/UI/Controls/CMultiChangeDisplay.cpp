/*
 * Lists, while shown, one item per active audio group with that group's name and the text of one
 * parameter element there, and places itself beside an owner view. init reads the element and the
 * vertical offset and sets up the owner and controller references. showDisplay switches the "show"
 * state together with the controller's multi-group edit. rebuildItems does nothing until the
 * display is shown; then it collects names and value texts, resizes the ".items" children, writes
 * the texts into the live ones in order, lays the frame out and places it. Items asked to go carry
 * a mark that keeps them out of counting and filling until they are destroyed.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include <algorithm>

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

TRV_CLASS_INFO_BEGIN(CMultiChangeDisplay)
    TRV_BIND_ATTR("element", attrElement);
    TRV_BIND_ATTR("offset-y", attrOffsetY);
TRV_CLASS_INFO_END

namespace {

// An item already asked to go: hidden by the display and not yet destroyed.
// The mark lives on the item itself, so a child that has gone takes its mark
// with it and a new child under a reused name or address starts unmarked.
const char* const kReleasedMark = "is-multichange-released";

bool isReleased(const CObject* item) { return item->getAttrBool(kReleasedMark); }

}  // namespace

CMultiChangeDisplay::~CMultiChangeDisplay() = default;

CError* CMultiChangeDisplay::init() {
    TRV_CHECK_CTX(CFrame::init(), getFullName());
    mElement = getAttrInt("element");
    mOffsetY = getAttrDouble("offset-y");
    // Starts hidden, so the first showDisplay(true) is not skipped by the equal-state check.
    mIsShown = false;
    mOwner.init(this, CString::emptyString, CString::emptyString, nullptr, CString("owner-path"));
    mOwner.isRequired = true;
    mController.init(this, CString::emptyString, CString::emptyString, nullptr, CString("ui-param-controller-path"));
    mController.isRequired = true;
    return nullptr;
}

CError* CMultiChangeDisplay::attrOffsetY(const CAttrValue& value) {
    mOffsetY = value.getReal();
    return nullptr;
}

CError* CMultiChangeDisplay::attrElement(const CAttrValue& value) {
    mElement = value.getInt();
    return nullptr;
}

CError* CMultiChangeDisplay::showDisplay(bool show) {
    CUIParamController* controller = mController.resolve();
    // The view state and the controller flag change only together, so mIsShown describes both; a
    // failed state change returns before either moves, and a later call tries again.
    if (!controller || show == mIsShown) return nullptr;
    if (show) {
        TRV_CHECK_CTX(setState(CString("show"), false), getFullName());
    } else {
        TRV_CHECK_CTX(unsetState(CString("show"), false), getFullName());
    }
    controller->setMultiGroupEdit(show);
    mIsShown = show;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

CError* CMultiChangeDisplay::collectGroups(CStringArray& names, CStringArray& values) {
    // Cleared first, so every early return leaves both arrays empty.
    names.clear();
    values.clear();
    CUIParamController* controller = mController.resolve();
    CUIParam* uiParam = controller ? controller->getUIParam() : nullptr;
    if (!uiParam) return nullptr;

    CValueList* groups = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&groups, CString("active-audio-groups"), true), getFullName());
    CStringArray pieces;
    for (const CString* item : groups->getItems()) {
        // An item "Bass;2" gives the pieces "Bass" and "2", so group index 1; any item that does
        // not split into exactly two pieces is skipped, and a number that does not parse gives 0,
        // so group -1.
        CString::split(*item, pieces, U';', true, true);
        if (pieces.count() != 2) continue;
        const std::int32_t group = pieces[1].toInt(0) - 1;
        // Names and values grow in step, so the same index in both arrays belongs to one group.
        names.addCopy(pieces[0]);
        CString* value = values.addNew();
        uiParam->getValueText(mElement, *value, -1, group, 0);
    }
    return nullptr;
}

std::int32_t CMultiChangeDisplay::countLiveItems(CObject* items) const {
    std::int32_t count = 0;
    for (const CObject* child : items->getChildren())
        if (!isReleased(child)) ++count;
    return count;
}

CError* CMultiChangeDisplay::resizeItems(CView* items, std::int32_t count) {
    // Surplus items, the last first: hidden now, destroyed by the deferred
    // release. Each is marked so that it is neither counted nor released
    // again before it has gone.
    std::int32_t live = countLiveItems(items);
    // Walks from the last child back and stops once enough are gone. With five children, the last
    // already marked, and count 2: live starts at 4, the last is skipped, the fourth and third are
    // hidden and marked, and live reaches 2.
    for (std::int32_t i = items->getChildCount() - 1; i >= 0 && live > count; --i) {
        CObject* child = items->getChild(i);
        if (isReleased(child)) continue;
        // Hidden first, so the item leaves the screen at once although its destruction comes
        // later.
        TRV_CHECK_CTX(child->setAttrInt(CString("is-hidden"), 1, true), getFullName());
        child->attributes().getOrCreate(kReleasedMark)->value.setInt(1);
        child->releaseBridged();
        --live;
    }
    const CString& itemTag = getAttrStr("multichange-item-tag");
    // Missing items are created after the existing ones from the template; afterwards the live
    // count equals count.
    for (; live < count; ++live) {
        CView* item = nullptr;
        TRV_CHECK_CTX(items->createChild(&item, itemTag, CString("item"), true, nullptr, nullptr), getFullName());
    }
    return nullptr;
}

double CMultiChangeDisplay::placementLeft(double ownerX, double ownerW, double selfW, double rootW) {
    // An offset from the owner's left edge: the centred value (ownerW - selfW) / 2, raised to at
    // least -ownerX (the root's left edge), then capped at rootW - selfW - ownerX (the root's
    // right edge). Owner at 10, 40 wide, display 80, root 300: the centred -20 is raised to -10,
    // so the display starts at root x 0.
    return std::min(rootW - selfW - ownerX, std::max(-ownerX, (ownerW - selfW) / 2.0));
}

CError* CMultiChangeDisplay::placeDisplay() {
    CView* owner = mOwner.resolve();
    const CViewBasePlacement* root = getRootView();
    CViewArea* area = getArea();
    if (!owner || !root || !area) return nullptr;
    // Uses the rectangles of the last layout, which is why rebuildItems lays the frame out before
    // placing it.
    const CViewRect& ownerRect = owner->getLastTotalRect();
    const double rootW = static_cast<const CView*>(root)->getLastTotalRect().width;
    area->setOuterBorderLeft(placementLeft(ownerRect.x, ownerRect.width, getLastTotalRect().width, rootW));
    // The offset is kept in layout units and scaled here on each placement.
    area->setOuterBorderTop(mOffsetY * layoutScale());
    return nullptr;
}

CError* CMultiChangeDisplay::rebuildItems() {
    if (!mIsShown || !mOwner.resolve()) return nullptr;
    CStringArray names;
    CStringArray values;
    TRV_CHECK_CTX(collectGroups(names, values), getFullName());

    CView* items = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&items, CString(".items")), getFullName());
    const std::int32_t count = names.count();
    TRV_CHECK_CTX(resizeItems(items, count), getFullName());

    std::int32_t index = 0;
    // Live children take the texts in child order; marked ones are passed over, so each group
    // lands on a visible item.
    for (int i = 0; i < items->getChildCount() && index < count; ++i) {
        CObject* child = items->getChild(i);
        if (isReleased(child)) continue;
        TRV_CHECK_CTX(child->setAttribute(CString("group-name"), names[index], true), getFullName());
        TRV_CHECK_CTX(child->setAttribute(CString("value"), values[index], true), getFullName());
        ++index;
    }

    // Layout first, so placeDisplay reads the display's new width.
    TRV_CHECK_CTX(updateLayout(), getFullName());
    return placeDisplay();
}
