#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/CViewBase.h"
#include "UI/CViewRect.h"
#include "UI/CViewRegion.h"

class CColor;
class CHIDInfo;
class CImage;
class CImageLayer;
class CImageSet;
class CSector;
struct CImageDrawInfo;
struct CImageDrawList;
struct CPlatformPixelRect;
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
    // "timer" (bound by the state base): one frame of the gradient while it
    // holds the render subscription, then of the state animations.
    CError* onTimer() override;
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
    // The root view of the top window of the opener chain of this view's
    // window; null without a window.
    CView* getTopRootView();
    // The input state kept in the view's window shared data (null without
    // one).
    CHIDInfo* getHIDInfo();
    // Popup tag -> full name of the popup window, kept in the root view of
    // a top window.
    CMap<CString, CString>& getPopupWindows() { return mPopupWindows; }
    // The open window's cursor scale; 1.0 without an open window.
    double getCursorScale();
    // The open window's actual position, refreshed (top-down screen
    // points); (0, 0) without an open window.
    void getWindowScreenPos(double& x, double& y);

    // The object named by the root view's "window", whatever it is (the
    // render pulse of a window stand-in counts too).
    static CObject* findWindowOf(CView* view);

    // ---- Window, popups, mouse and scrollers (CViewPopups.cpp) ----
    //
    // A popup is local when the view remembers its window's name (the
    // popup-open flag follows that name); a global popup is remembered by
    // tag in the popup map of the top window's root view. Popup windows are
    // named "popup-" and the next number of the shared data's counter.
    //
    // Answers the window closer named by "window-closer" for the request
    // "queue-id": "confirm-close-window" or "deny-close-window" with this
    // view as the window.
    CError* answerWindowCloser(CAttrMap& args, bool consent);
    // The mouse position in root-view pixels (the window's actual position
    // refreshed first). Without checkInside the answer is the window's
    // mouse-inside flag; with it the point is made relative to the area's
    // clip (relativeToClip) or total rectangle and the answer is whether it
    // lies inside that rectangle (0.01 pixels of slack). (-1, -1) and false
    // without an open window.
    bool getMousePos(double& x, double& y, bool relativeToClip, bool checkInside);
    // Moves the cursor to a point in root-view pixels (the window's origin
    // refreshed first) or in view coordinates; errors are logged.
    void moveMouseCursorToRootPos(double x, double y);
    void moveMouseCursorToLocalPos(double x, double y);
    // One hide (false) or show (true) request of the shared cursor counter.
    void setCursorVisible(bool show);
    // The vertical scroller bar of a scrollable view (".scroller-v.bar"),
    // or null.
    CView* getVScrollerBar();
    // Passes "mouse-wheel" on to the vertical scroller bar, when there is
    // one.
    CError* forwardMouseWheel(CAttrMap& args);
    // Fires "update-scroller" to the listeners, at once.
    CError* requestScrollerUpdate();
    // A popup result is passed on at most this many times; a longer chain
    // of "popup-result-target" is taken for a cycle.
    static constexpr std::int32_t kMaxPopupResultHops = 16;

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

    // ---- Regions and painting (CViewRegions.cpp, CViewPaint.cpp) ----
    //
    // Painting contract. The frame renderer calls prepareForFrame once per
    // frame for every view it will paint, on the painting thread, before any
    // sector is painted; everything a paint reads that has to be made or
    // resolved (colour states and tables, image records) is made there. It
    // then calls paintWithStates for each sector the view shows in, possibly
    // on several threads at once (one thread per sector). paint and
    // everything it calls only read the view, its colour table and its
    // records; it writes only into the sector. Colours are read with the
    // colour state the sector carries (getPaintColor, getPaintSlotColor),
    // never through the table's current state.
    //
    // Each edge of a real rectangle rounded to 1/128, then to a whole pixel,
    // half away from zero.
    static CViewRegionRect roundRectToPixels(const CViewRect& rect);
    // Region i (2 and above) from a rectangle in view coordinates: rounded,
    // moved by the layout origin, clipped to region 0. Regions 0 and 1 are
    // the layout's: nothing for them.
    void setRegionRect(std::int32_t index, const CViewRect& rect);
    // Region i (2 and above) becomes empty.
    void clearRegion(std::int32_t index);
    // The region's current rectangle in sector coordinates, inside the
    // sector's clip rectangle; false (out untouched) when that is empty.
    static bool clipRegionToSector(const CViewRegion& region, const CSector& sector, CPlatformPixelRect& out);
    // The region's opaque rectangle in sector coordinates (not clipped);
    // false when it has none.
    static bool getRegionInSector(const CViewRegion& region, const CSector& sector, CPlatformPixelRect& out);
    // XORs the region's pixels inside the sector with white and an X byte.
    void highlightRegion(CSector* sector, std::int32_t index);
    // Fills a region inside the sector at the effective draw opacity; a view
    // disabled through itself or an ancestor uses the shape disabled colour.
    // Region 1 fills the sector's clip rectangle (the view's clip).
    void fillRegion(CSector* sector, std::int32_t index, const CColor* ramp, std::uint32_t entry);
    // The renderer's prepare of one frame (painting thread): the inherited
    // disabled flag, the colour states of the shown and the target look
    // (appended to the table when new), the table resolved; then prepare.
    // Returns what prepare returns.
    bool prepareForFrame();
    // Paints the view into the sector with its opacity layer, its
    // cross-fade and its debug highlight. The sector's clip rectangle is the
    // view's clip.
    void paintWithStates(CSector* sector);
    // Colours for paint: the colour table read in the sector's colour state,
    // without refreshing it. Null without a table.
    CColor* getPaintColor(const CSector* sector, std::int32_t index) const;
    CColor* getPaintSlotColor(const CSector* sector, std::int32_t slot) const;
    // The colour-table rows that the last prepareForFrame resolved.
    std::int32_t getShownColorState() const { return mShownColorState; }
    std::int32_t getTargetColorState() const { return mTargetColorState; }
    // The view or one of its placement ancestors is disabled.
    bool isDisabledInChain() const;

    // ---- Image frames (CViewImageLayers.cpp) ----
    // Flags of prepareImage and prepareImageLayer.
    static constexpr std::uint8_t kImageIgnoreRampOpacity = 1;
    // The frame of index i (relative to the range in force when asked), or
    // null without an image set or a valid frame.
    const CImage* findFrame(std::int32_t index, bool relativeToRange) const;
    // Prepares frame i for painting in this frame: one record per layer,
    // layer 0 in ramp0 when given, every other layer in its slot colour;
    // count 0 when there is nothing to draw.
    void prepareImage(CImageDrawList& list, std::int32_t index, bool relativeToRange, std::uint8_t flags,
                      const CColor* ramp0, double opacity);
    // Takes a record from the window's store and has it filled (now or in
    // the frame's batch) with the layer at the display scale.
    void prepareImageLayer(CImageDrawInfo*& out, CImageLayer* layer, const CColor* ramp, bool textColor,
                           std::uint8_t flags, double opacity);
    // Draws a prepared frame at (x, y) in window pixels, inside region i of
    // the sector (1: the view's clip), optionally tiled in x and y.
    void paintImage(CSector* sector, const CImageDrawList& list, std::int32_t x, std::int32_t y,
                    std::int32_t region, bool tileX, bool tileY);
    // The frame's position aligned in the region's set rectangle (-1 left
    // or top, 0 centre, 1 right or bottom); out unchanged without a frame.
    void getAlignedImageCoords(std::int32_t index, bool relativeToRange, std::int32_t alignH, std::int32_t alignV,
                               std::int32_t region, std::int32_t out[2]);
    // The frame's size at the display scale (scaled) or at 1.0; (0, 0)
    // without a frame.
    void getImageSize(std::int32_t index, bool relativeToRange, double& width, double& height, bool scaled) const;
    // The colour of the frame's first layer and its fill value; null and 0
    // without a frame.
    void getImageColor(std::int32_t index, bool relativeToRange, CColor*& color, std::uint32_t& fillValue);
    // The display scale of the view's window (the layout scale of its
    // areas' scale record; 1.0 without an area).
    double getDisplayScale() const;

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
    // The window name of the local popup from the last "popup-created"; null
    // while there is none.
    const CString* getLocalPopupName() const { return mLocalPopupName; }
    bool isPrepared() const { return mPrepared != 0; }
    void setPrepared(bool value) { mPrepared = value ? 1 : 0; }
    bool isSendingAreaUpdates() const { return mSendAreaUpdates != 0; }
    bool isWindowDraggable() const { return mWindowDraggable != 0; }
    const CViewRect& getLastClipRect() const { return mLastClipRect; }
    const CViewRect& getLastTotalRect() const { return mLastTotalRect; }
    double getGradientStart() const { return mGradientStart; }

private:
    // Forgets the local popup and clears the popup-open flag.
    void forgetLocalPopup();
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

    // ---- Frame state (CViewPaint.cpp) ----
    // The colour-table rows of the shown and the target look, resolved by
    // prepareForFrame on the painting thread and only read while painting.
    std::int32_t mShownColorState = 0;
    std::int32_t mTargetColorState = 0;
};
