/*
 * Implements CView's start-up passes, its colour table, its links to root and parent, its regions
 * and its lookups of the window. init runs the base init, then the window shared data, the colour
 * table, the links and the regions, in that order, because each step reads what the step before it
 * set. A non-root view either shares a colour table found by its "shared-color" path or makes its
 * own. Only the root view creates the sector map, listens to the palette, runs the first layout
 * and signals the window when its content is ready. The attribute and event table maps names to
 * the handler methods below.
 */
#include "UI/CView.h"

#include "Core/COwnedPtr.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

// Maps attribute names and event names to the handler methods of this class.
TRV_CLASS_INFO_BEGIN(CView)
    TRV_BIND_ATTR("color", attrColor);
    TRV_BIND_ATTR("debug-area", attrDebugArea);
    TRV_BIND_ATTR("image-set", attrImageSet);
    TRV_BIND_ATTR("image-set-range", attrImageSetRange);
    TRV_BIND_ATTR("is-gradient-animated", attrIsGradientAnimated);
    TRV_BIND_EVENT("close-window", onCloseWindow);
    TRV_BIND_EVENT_ARGS("drop-files", onDropFiles);
    TRV_BIND_EVENT("dynamic-palette-updated", onDynamicPaletteUpdated);
    TRV_BIND_EVENT("gradient-timer", onGradientTimer);
    TRV_BIND_EVENT("minimize-window", onMinimizeWindow);
    TRV_BIND_EVENT_ARGS("pre-close-window", onPreCloseWindow);
    TRV_BIND_EVENT("popup-closed", onPopupClosed);
    TRV_BIND_EVENT_ARGS("popup-created", onPopupCreated);
    TRV_BIND_EVENT_ARGS("popup-toggle", onPopupToggle);
    TRV_BIND_EVENT_ARGS("popup-result", onPopupResult);
    TRV_BIND_EVENT("request-view-area-updates", onRequestViewAreaUpdates);
TRV_CLASS_INFO_END

CView::~CView() {
    // The colour table is released first, then the owned regions are destroyed through
    // ownedDestroy, then the sector map.
    releaseColorTable();
    delete mLocalPopupName;
    for (CViewRegion* region : mRegions) ownedDestroy(region);
    destroySectorMap();
}

// ---- Passes ----

CError* CView::init() {
    // A view below an object that is no view has no window to draw into;
    // said before the bases complain about the missing parent view.
    if (!getAttrBool("is-root-view") && !dynamic_cast<CView*>(getParent()))
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CView_init_NoSectorMap Unable to find sector map.");

    // The base init runs before the root view is decided, because being root means that
    // getParentView finds no parent view.
    TRV_CHECK_CTX(CViewBase::init(), getFullName());
    const bool isRoot = CViewBasePlacement::getParentView() == nullptr;
    if (isRoot) createSectorMap();
    TRV_CHECK_CTX(findObjectChecked(&mWindowSharedData, CString("ui.window-shared-data")), getFullName());
    mAutoRatioX = getAttrBool("is-auto-ratio-x") ? 1 : 0;
    mAutoRatioY = getAttrBool("is-auto-ratio-y") ? 1 : 0;
    mDebugArea = 0;
    // The colour table has to exist before initLinks, which gives it the palette on the root view.
    TRV_CHECK_CTX(initColorTable(), getFullName());
    TRV_CHECK_CTX(initLinks(), getFullName());
    while (mRegions.count() < 2) addRegion();
    // Own colours read mRootView's table, which initLinks sets, so this step comes last.
    if (!mColorTableShared) initOwnColors();
    return nullptr;
}

CError* CView::initColorTable() {
    // Any table from an earlier pass is released first, so running init again keeps the retains
    // balanced.
    releaseColorTable();
    const CString& sharedPath = getAttrStr("shared-color");
    if (CViewBasePlacement::getParentView() && !sharedPath.isEmpty()) {
        // The owner must already have its table, so the owner's init has to have run first. The
        // retain here is matched by the release in releaseColorTable.
        auto* owner = dynamic_cast<CView*>(findObject(sharedPath));
        if (!owner || !owner->mColorTable)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CView_init_NoSharedColor Unable to find shared color.");
        mColorTable = owner->mColorTable;
        mColorTable->retain();
        mColorTableShared = 1;
    } else {
        mColorTable = new CViewColorTable(getFullName());
        mColorTableShared = 0;
    }
    const CString& disabled = getAttrStr("disabled-color");
    if (!disabled.isEmpty()) mColorTable->setDisabledNames(disabled, disabled);
    return nullptr;
}

CError* CView::initLinks() {
    mRootView = dynamic_cast<CView*>(CViewBasePlacement::getRootView());
    if (!mRootView) return TRV_ERROR_CTX(getFullName(), "@trvstr_CView_init_NoRootView Unable to find root view.");
    // A non-root view needs its direct parent to be a view. Only the root view takes the palette,
    // listens for its updates and reads "is-window-draggable".
    if (CViewBasePlacement::getParentView()) {
        mParentView = dynamic_cast<CView*>(getParent());
        if (!mParentView)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CView_init_NoSectorMap Unable to find sector map.");
        return nullptr;
    }
    mParentView = nullptr;
    CDynamicPalette* palette = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&palette, CString("ui.palette")), getFullName());
    mColorTable->setPalette(palette);
    listenObject(palette->getFullName(), CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
    mWindowDraggable = getAttrBool("is-window-draggable") ? 1 : 0;
    return nullptr;
}

void CView::initOwnColors() {
    CViewColorTable* table = mColorTable;
    table->setRootTable(mRootView->mColorTable);
    table->setColorName(CString("Panel"));
    const CViewStateData* states = getStateData();
    // The state comes from the state data's base colour state, or the empty name when there is no
    // state data. The table is changed and marked dirty only when the index differs.
    const std::int32_t state = table->findOrAddColorState(states ? states->base.colorState : CString::emptyString);
    if (state != table->getColorStateIndex()) {
        table->setColorStateIndex(state);
        table->markDirty();
    }
    CStringArray items;
    // "color-slots" is split on '|', and a "." entry leaves its slot without a name. For example,
    // "Fill|.|Text" gives three slots, with slot 1 unnamed.
    CString::split(getAttrStr("color-slots"), items, U'|', true, true);
    table->growSlots(items.count());
    for (int i = 0; i < items.count(); ++i)
        table->setSlotName(i, items[i].equals(".") ? CString::emptyString : items[i]);
}

CError* CView::initAttrs() {
    TRV_CHECK_CTX(CViewBase::initAttrs(), getFullName());
    // The compact size is computed after the base has applied the attributes.
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CView::initChilds() {
    TRV_CHECK_CTX(CViewBase::initChilds(), getFullName());
    // Only the root view runs the first layout, and it sends "content-ready" only when the window
    // object is a window renderer. "view-ready" is fired after the children have been initialised.
    if (!mParentView) {
        TRV_CHECK_CTX(updateLayout(), getFullName());
        if (CObject* window = windowObject())
            TRV_CHECK_CTX(window->runEvent(CString("content-ready")), getFullName());
    }
    TRV_CHECK_CTX(fireEvent(CString("view-ready"), false), getFullName());
    return nullptr;
}

void CView::detachFromParent() {
    // The colour table is released before the base detach. The view leaves the sector map only
    // when it has an area and a root link.
    releaseColorTable();
    if (getArea() && mRootView) removeFromSectorMap();
    CViewBase::detachFromParent();
}

void CView::releaseColorTable() {
    // The pointer and the shared flag are reset, so later code sees no table.
    CViewColorTable::release(mColorTable);
    mColorTable = nullptr;
    mColorTableShared = 0;
}

// ---- Layout ----

CError* CView::updateLayoutAndHover() {
    TRV_CHECK_CTX(updateLayout(), getFullName());
    if (!mWindowSharedData) return nullptr;
    // After the layout, a view that is now topmost under the mouse becomes the shared mouse top
    // view.
    if (mWindowSharedData->findViewUnderMouse(getWindow(), 0, false) == this)
        TRV_CHECK_CTX(mWindowSharedData->setMouseTopView(this), getFullName());
    return nullptr;
}

// Returns 0 before the shared data has been found.
double CView::getTime() { return mWindowSharedData ? mWindowSharedData->getFrameTime() : 0.0; }

// ---- Colours ----

CError* CView::attrColor(const CAttrValue& value) {
    // A shared table is never renamed by "color", and before init there is no table to rename.
    if (mColorTableShared || !mColorTable) return nullptr;
    mColorTable->setColorName(value.getText());
    invalidate();
    return nullptr;
}

CError* CView::attrDebugArea(const CAttrValue& value) {
    const std::uint8_t flag = value.getBool() ? 1 : 0;
    // Redraws only when the flag actually changes.
    if (flag == mDebugArea) return nullptr;
    mDebugArea = flag;
    invalidate();
    return nullptr;
}

CError* CView::onDynamicPaletteUpdated() {
    if (mColorTable) mColorTable->markDirty();
    invalidate();
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates() {
    // Only set here; nothing in this file clears it.
    mSendAreaUpdates = 1;
    return nullptr;
}

// ---- Window ----

CObject* CView::windowObject() {
    CObject* found = findWindowObject();
    // The found object is returned only when it is a window renderer, and null otherwise.
    return dynamic_cast<CWindowRenderer*>(found) ? found : nullptr;
}

CWindowRenderer* CView::getWindow() { return dynamic_cast<CWindowRenderer*>(findWindowObject()); }

CView* CView::getTopRootView() {
    CWindowRenderer* top = CWindowRenderer::getTopWindow(getWindow());
    return top ? top->getRootView() : nullptr;
}

CHIDInfo* CView::getHIDInfo() { return mWindowSharedData ? &mWindowSharedData->getHIDInfo() : nullptr; }

double CView::getCursorScale() {
    CWindowRenderer* window = getWindow();
    return window && window->isOpen() ? window->getCursorScale() : 1.0;
}

void CView::getWindowScreenPos(double& x, double& y) {
    x = 0.0;
    y = 0.0;
    CWindowRenderer* window = getWindow();
    if (window && window->isOpen()) window->getActualPos(x, y);
}

// ---- Regions ----

std::int32_t CView::addRegion() {
    CViewRegion* region = ownedCreate<CViewRegion>();
    // Region 0 has no base region, and every later region is based on it. init adds regions until
    // there are at least two.
    if (!mRegions.isEmpty()) region->baseRegion = mRegions[0];
    mRegions.add(region);
    return mRegions.count() - 1;
}
