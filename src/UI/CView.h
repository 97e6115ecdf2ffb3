#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/CViewBase.h"
#include "UI/CViewRect.h"
#include "UI/CViewRegion.h"

class CImageSet;
class CSector;
class CSectorMap;
class CStringArray;
class CViewColorTable;
class CWindowRenderer;
class CWindowSharedData;

// "ui:view", "ui:multichange-display-item": the concrete base of every drawn
// element. Adds to the chain of bases its colour table, its pixel regions,
// the window and popup events, and the painting contract with the frame
// renderer. The root view of a window (the view with "is-root-view") owns
// the window's sector map and listens to the palette "ui.palette".
//
// Life: created zeroed -> init (shared data, colour table, root and parent
// links, regions 0 and 1) -> initAttrs (attribute handlers, compact size)
// -> initChilds (children, the root's first layout, "content-ready" on the
// window, "view-ready") -> detachFromParent (colour table released, view
// removed from the sector map) -> destruction. Editor thread; the frame
// renderer calls prepare and paint from its own threads.
//
// Derived views add their virtual operations after the last one here.
class CView : public CViewBase {
    TRV_OBJECT_CLASS(CView, CViewBase)
public:
    // Indices of the regions every view has.
    static constexpr std::int32_t kBaseRegion = 0;
    static constexpr std::int32_t kClipRegion = 1;

    CView() = default;
    ~CView() override;

    // ---- Virtual operations, in slot order ----
    // From CObject.
    CError* init() override;
    CError* initAttrs() override;
    CError* initChilds() override;
    void detachFromParent() override;

    // From CViewBasePlacement (CViewSectors.cpp): on the root view, every
    // sector of the window that caches view is repainted whole; a view that
    // is no CView counts as none.
    void invalidateViewSectors(const CViewRect& rect, CViewBasePlacement* view) override;
    // The pending layout, then the topmost view under the mouse.
    CError* updateLayoutAndHover() override;

    // From CViewBaseState: the frame time of the window shared data.
    double getTime() override;

    // CView's own.
    // Writes the tree below object (this view when null) to the log, with
    // extraLines (may be null) after the opening line.
    virtual CError* dumpTree(CObject* object, std::int32_t level, const CStringArray* extraLines);
    virtual CError* attrColor(const CAttrValue& value);
    virtual CError* attrDebugArea(const CAttrValue& value);
    virtual CError* attrImageSet(const CAttrValue& value);
    virtual CError* attrImageSetRange(const CAttrValue& value);
    virtual CError* attrIsGradientAnimated(const CAttrValue& value);
    virtual CError* onCloseWindow();
    virtual CError* onDropFiles(CAttrMap& args);
    virtual CError* onDynamicPaletteUpdated();
    virtual CError* onGradientTimer();
    virtual CError* onMinimizeWindow();
    virtual CError* onPreCloseWindow(CAttrMap& args);
    virtual CError* onPopupClosed();
    virtual CError* onPopupCreated(CAttrMap& args);
    virtual CError* onPopupResult(CAttrMap& args);
    virtual CError* onPopupToggle(CAttrMap& args);
    virtual CError* onRequestViewAreaUpdates();
    // The layout's report of new rectangles (the area-update interface).
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    // Draws the view into the sector's canvas; the base draws nothing.
    virtual void paint(CSector* sector);
    // Prepares the frame's drawing; whether the view paints in this frame.
    virtual bool prepare();

    // ---- Window ----
    // The window renderer named by the root view's "window"; null while
    // there is none.
    CWindowRenderer* getWindow();
    // The root view of the top window of this view's window; null without
    // a window.
    CView* getTopRootView();
    // 1.0 without an open window.
    double getCursorScale();
    // (0, 0) without an open window.
    void getWindowScreenPos(double& x, double& y);

    // The object named by the root view's "window", whatever it is (the
    // render pulse of a window stand-in counts too).
    static CObject* findWindowOf(CView* view);

    // ---- Error window (CViewErrorWindow.cpp) ----
    // Takes the error's text (every line when a log file is written, else
    // the first) and opens the error window with it; false (nothing opened)
    // for a null error. The error is destroyed.
    bool showErrorWindow(CError* error, const CString& title, bool copyAllowed);
    // Runs the view's own "popup-toggle" for the popup tag in
    // "win-error-message-tag" with the trimmed title and message; its error
    // is logged, never returned.
    void openErrorWindow(const CString& message, const CString& title, bool copyAllowed);

    // ---- Start-up ----
    // Tells the interval timers and the UI param update handlers how to
    // find views, their windows and their disabled state; removed at unload.
    static void installViewAccess();
    static void removeViewAccess();

    // ---- Regions ----
    // Appends a zero region based on region 0 (region 0 has no base) and
    // returns its index.
    std::int32_t addRegion();
    std::int32_t getRegionCount() const { return mRegions.count(); }
    CViewRegion* getRegion(std::int32_t index) const { return mRegions[index]; }

    // ---- Sector map (CViewSectors.cpp) ----
    // The root view's map; null in every other view.
    CSectorMap* getSectorMap() const { return mSectorMap; }

    // ---- Links and fields ----
    // The direct parent as a view (null for a root view).
    CView* getParentView() const { return mParentView; }
    CView* getRootView() const { return mRootView; }
    CWindowSharedData* getWindowSharedData() const { return mWindowSharedData; }
    CViewColorTable* getColorTable() const { return mColorTable; }
    bool isColorTableShared() const { return mColorTableShared != 0; }
    CImageSet* getImageSet() const { return mImageSet; }
    bool isDebugArea() const { return mDebugArea != 0; }
    bool isAutoRatioX() const { return mAutoRatioX != 0; }
    bool isAutoRatioY() const { return mAutoRatioY != 0; }
    bool isInheritedDisabled() const { return mInheritedDisabled != 0; }
    void setInheritedDisabled(bool value) { mInheritedDisabled = value ? 1 : 0; }
    bool isGradientAnimated() const { return mGradientAnimated != 0; }
    bool isPopupOpen() const { return mPopupOpen != 0; }
    bool isPrepared() const { return mPrepared != 0; }
    void setPrepared(bool value) { mPrepared = value ? 1 : 0; }
    bool isSendingAreaUpdates() const { return mSendAreaUpdates != 0; }
    bool isWindowDraggable() const { return mWindowDraggable != 0; }
    const CViewRect& getLastClipRect() const { return mLastClipRect; }
    const CViewRect& getLastTotalRect() const { return mLastTotalRect; }
    double getGradientStart() const { return mGradientStart; }

private:
    // Steps of init.
    CError* initColorTable();
    CError* initLinks();
    void initOwnColors();
    // Drops the view's use of its colour table.
    void releaseColorTable();
    // The object named by the root view's "window" when it is a window.
    CObject* windowObject();
    // The sector map's part of the view's life (CViewSectors.cpp).
    void createSectorMap();
    void destroySectorMap();
    void removeFromSectorMap();
    void moveInSectorMap(const CViewRect& oldClip, const CViewRect& newClip);

    std::uint8_t mDebugArea = 0;
    CWindowSharedData* mWindowSharedData = nullptr;
    CSectorMap* mSectorMap = nullptr;  // root view only; owned
    CArray<CViewRegion*> mRegions;     // owned records
    CViewColorTable* mColorTable = nullptr;  // owned unless shared
    double mGradientStart = 0.0;
    CImageSet* mImageSet = nullptr;
    std::uint8_t mAutoRatioX = 0;
    std::uint8_t mAutoRatioY = 0;
    std::uint8_t mColorTableShared = 0;
    std::uint8_t mInheritedDisabled = 0;
    std::uint8_t mGradientAnimated = 0;
    std::uint8_t mPopupOpen = 0;
    std::uint8_t mPrepared = 0;
    std::uint8_t mSendAreaUpdates = 0;
    std::uint8_t mWindowDraggable = 0;
    CViewRect mLastClipRect;
    CViewRect mLastTotalRect;
    CMap<CString, CString> mPopupWindows;  // popup tag -> popup window name
    CView* mParentView = nullptr;
    CString* mLocalPopupName = nullptr;  // owned
    CView* mRootView = nullptr;
};
