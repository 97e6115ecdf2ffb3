#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/CView.h"

class CDynList;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CTextLine;
class CTextWrapper;
class CValueList;
struct CImageDrawInfo;

// "ui:textview": the editor's paragraph view. It shows paragraphs with the
// markup of its text wrapper (bold, italic, two extra colours, inline images,
// horizontal rules) and serves as a static or editable text (titles, name
// fields), as a list of items (value lists, dynamic lists with sub-lists in
// popups, the preset manager's lists) and as the field of an edit box.
//
// Text sources, chosen once in initChilds: the "title" attribute, the list
// named by "text-source" (a dynamic list, else a value list; followed
// through its update event), or the view's own "ui:textview-p" children.
//
// Colour slots of the view's table: 0 hovered row ("paragraph-hover-color"),
// 1 selected row ("paragraph-select-color"), 2 selected row text
// ("paragraph-select-text-color"), 3 text ("text-color"), 4 and 5 the markup
// colours "[C1]" and "[C2]" ("text-color1", "text-color2").
//
// Interaction: typing happens while the view has the window's key focus
// (focus starts the cursor, blur ends the edit: Escape restores the text,
// otherwise onTextChanged runs); Tab and Shift+Tab move along the view's tab
// group; a list edits a paragraph in an edit box ("temp-editbox", whose
// editor ".readout" reports its end back as "editbox-text-changed");
// releases choose paragraphs and hand the choice to a result target;
// paragraphs of a value list can be removed through the remove glyph; an
// on-screen keyboard may open while the view is focused. Requests made
// during events (the edit box, the keyboard) open at the next view-area
// update.
//
// Drawing: prepare builds one record per line inside the view's clip (glyph
// positions and prepared image layers) and writes nothing else but those
// records and the colour table; paint only reads them. The wrapper's layout
// is kept current on the editor thread (every change queues a geometry
// update of the view, whose handler lays the text out), never in prepare.
//
// Editor thread, except prepare (painting thread) and paint (render
// workers, one sector each).
class CTextView : public CView, public CTextWrapperOwner {
    TRV_OBJECT_CLASS(CTextView, CView)
public:
    // Colour slots.
    static constexpr std::int32_t kSlotHover = 0;
    static constexpr std::int32_t kSlotSelect = 1;
    static constexpr std::int32_t kSlotSelectText = 2;
    static constexpr std::int32_t kSlotText = 3;
    // Prepared layers per glyph or inline image.
    static constexpr std::int32_t kMaxGlyphLayers = 8;

    CTextView() = default;
    ~CTextView() override;

    // ---- Virtual operations ----
    // From CObject.
    CError* init() override;
    CError* initChilds() override;
    void detachFromParent() override;
    // From CView.
    CError* dumpTree(CObject* object, std::int32_t level, const CStringArray* extraLines) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    // Focus and keys (CTextViewFocus.cpp, CTextViewKeys.cpp).
    CError* onBlur() override;
    CError* onFocus(CAttrMap& args) override;
    CError* onKeyPress(CAttrMap& args) override;
    // Pointer (CTextViewMouse.cpp).
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;

    // Own, bound to attribute and event names.
    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrIsParagraphHoverable(const CAttrValue& value);
    virtual CError* attrIsParagraphSelectable(const CAttrValue& value);
    virtual CError* attrIsTextWrapped(const CAttrValue& value);
    virtual CError* attrLineHeightModifier(const CAttrValue& value);
    virtual CError* attrMaxTextHeight(const CAttrValue& value);
    virtual CError* attrParagraphHoverColor(const CAttrValue& value);
    virtual CError* attrParagraphSelectColor(const CAttrValue& value);
    virtual CError* attrParagraphSelectTextColor(const CAttrValue& value);
    virtual CError* attrParagraphSpacing(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTextColor1(const CAttrValue& value);
    virtual CError* attrTextColor2(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    virtual CError* onAutoClick(CAttrMap& args);
    // "copy": the whole text to the clipboard, nothing left selected.
    virtual CError* onCopy();
    // "cursor-timer": one blink step while the view has the key focus.
    virtual CError* onCursorTimer();
    // "editbox-text-changed" of the open edit box's editor: the edit ended
    // ("text", "paragraph-index", "is-cancelled").
    virtual CError* onEditboxTextChanged(CAttrMap& args);
    // "editbox-timer": the delayed click edit starts.
    virtual CError* onEditboxTimer();
    // "paste": the clipboard's text replaces the text.
    virtual CError* onPaste();
    virtual CError* onTextSourceUpdate();
    // "virtual-keyboard-press" ("key", "caps-button"): a key of the
    // on-screen keyboard becomes a "key-press" of this view.
    virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    // An edit of the view ended with a new text (blur without Escape, an
    // edit box's changed text, a paste); fires "text-changed".
    virtual CError* onTextChanged();
    // Compact size from the text, scroll ratios, the cursor placed again
    // and, during the first second, the selected paragraph kept in view.
    CError* updateCompactSize() override;

    // ---- Text sources and selection (CTextViewSource.cpp) ----
    // Re-reads the bound list into the paragraphs.
    CError* updateTextSource();
    // Makes the selected paragraph valid after the paragraphs changed; with
    // fireEvent, "selected-paragraph-changed" goes first when it changes.
    CError* validateSelection(bool fireEvent);
    // Opens the popup list of the sub-list of a dynamic-list item (closing
    // the one open); opened says whether the item has one.
    CError* openSubListPopup(std::int32_t paragraph, bool& opened);

    // ---- Focus and paragraph editing (CTextViewFocus.cpp) ----
    // Asks the window to give the key focus to the view of that full name
    // (empty: to none); nothing without a window.
    CError* changeKeyFocus(const CString& viewName, bool isTab);
    // Requests an edit box over a paragraph (-1: the selected one), opened
    // at the next view-area update; with checkRename and a rename event the
    // rename target is asked instead and decides.
    CError* beginParagraphEdit(std::int32_t paragraph, bool checkRename);
    // Removes the open edit box (released after the current event) and
    // fires "editbox-hidden", box or not.
    void closeEditBox();

    // ---- Keys and edit box (CTextViewKeys.cpp) ----
    // Moves the key focus to the next (previous) usable view of the tab
    // group of this view or of the view owning its edit box.
    CError* moveKeyFocusInTabGroup(bool backwards);
    // Creates the edit box "temp-editbox" over the requested paragraph from
    // the template "editbox-popup-tag" (given, among others, this view's
    // "font-name") and moves the key focus into its editor ".readout".
    CError* openEditBox();

    // ---- Pointer (CTextViewMouse.cpp) ----
    // Whether the pointer (view pixels) is over the remove glyph of the
    // hovered paragraph; repaints its row when that changes.
    void updateRemoveGlyphHover(double x, double y);

    // ---- On-screen keyboard (CTextViewKeyboard.cpp) ----
    // Closes the window's last keyboard and opens this view's.
    CError* openVirtualKeyboard();
    // Whether the keyboard may open: the view allows it and the user's
    // setting is on (off without the global settings).
    bool isVirtualKeyboardWanted();

    // ---- Drawing, sizing and scrolling (CTextViewDraw.cpp, CTextViewSize.cpp) ----
    // The drawing regions from the wrapper's hover, selection and cursor.
    void updateRegions();
    // Places the remove glyph of the hovered paragraph; prepares its image
    // when asked (only from prepare).
    void layoutRemoveGlyph(bool prepareImage);
    CError* updateScrollRatios();
    // Centres scrollTargetParagraph vertically (force: not when it is
    // already at the top).
    CError* scrollToParagraph(double force);
    void setScrollTargetParagraph(std::int32_t index) { mScrollTargetParagraph = index; }
    std::int32_t getScrollTargetParagraph() const { return mScrollTargetParagraph; }
    // The wrapper's hover is evaluated again at a pointer position (window
    // pixels) at the next view-area update, on the editor thread.
    void requestHoverAt(double windowX, double windowY);
    // An offset into content scrolled over distance / textHeight, within
    // [0, max(0, 1 - visibleRatio)]; 0 for a text height of 0.
    static double clampScrollOffset(double distance, double textHeight, double visibleRatio);

    // ---- CTextWrapperOwner ----
    double getTextUIScale() const override;
    void refreshTextHighlights() override;
    void invalidateTextRect(double x, double y, double width, double height) override;
    void invalidateTextView() override;
    void queueTextGeometryUpdate() override;

    // ---- Readers ----
    CTextWrapper* getTextWrapper() const { return mTextWrapper; }
    double getDisabledParagraphOpacity() const { return mDisabledParagraphOpacity; }
    const CString& getSeparatorChar() const { return mSeparatorChar; }
    const CString& getTabGroup() const { return mTabGroup; }
    const CString& getFontName() const { return mFontName; }
    double getMaxTextHeight() const { return mMaxTextHeight; }
    bool isAcceptEnter() const { return mIsAcceptEnter; }
    bool isEditBoxOnDblClick() const { return mIsEditBoxOnDblClick; }
    bool isEditBoxOnSingleClick() const { return mIsEditBoxOnSingleClick; }
    bool isEditBoxOnClick() const { return mIsEditBoxOnClick; }
    bool isSelectAllOnFocus() const { return mIsSelectAllOnFocus; }
    bool isVirtualKeyboardAllowed() const { return mIsVirtualKeyboardAllowed; }
    bool doesSendSameResult() const { return mDoSendSameResult; }
    bool doesUpdateWhenFocused() const { return mDoUpdateWhenFocused; }
    std::int32_t getMaxParagraphLength() const { return mMaxParagraphLength; }
    bool isFocused() const { return mIsFocused; }
    const CString& getTextBeforeFocus() const { return mTextBeforeFocus; }
    bool isVirtualKeyboardPending() const { return mIsVirtualKeyboardPending; }
    bool isEditBoxPending() const { return mIsEditBoxPending; }
    std::int32_t getRequestedEditParagraph() const { return mRequestedEditParagraph; }
    std::int32_t getEditedParagraph() const { return mEditedParagraph; }
    const CString& getEditBoxName() const { return mEditBoxName; }
    CObject* getEditTimer() const { return mEditTimer; }
    bool isIgnoreNextRelease() const { return mIgnoreNextRelease; }
    bool isButtonDown() const { return mIsButtonDown; }
    bool isOverRemoveGlyph() const { return mIsOverRemoveGlyph; }
    bool isRemoveGlyphPressed() const { return mIsRemoveGlyphPressed; }
    CImage* getRemoveGlyphImage() const { return mRemoveGlyphImage; }
    CImageLayer* getSubListArrowImage() const { return mSubListArrowImage; }
    bool hasNoItems() const { return mHasNoItems; }
    std::int32_t getDynListId() const { return mDynListId; }
    const CStringArray& getItemTexts() const { return mItemTexts; }
    const CString& getTitleText() const { return mTitleText; }
    double getInitialScrollDeadline() const { return mInitialScrollDeadline; }
    bool hasShownSelection() const { return mHasShownSelection; }
    // Regions added by init: cursor, hovered row, selected row, the three
    // selection rectangles.
    std::int32_t getTextRegion() const { return mTextRegion; }
    std::int32_t getCursorRegion() const { return mCursorRegion; }
    std::int32_t getHoverRegion() const { return mHoverRegion; }
    std::int32_t getSelectedRowRegion() const { return mSelectedRowRegion; }
    std::int32_t getSelectionRegion(std::int32_t i) const { return mSelectionRegions[i]; }
    // The remove glyph of the hovered paragraph in window pixels (width 0:
    // none).
    const CViewRegionRect& getRemoveGlyphRect() const { return mRemoveGlyphRect; }
    // Lines prepared by the last prepare.
    std::int32_t getPreparedLineCount() const { return mLineCount; }

    // The dynamic or value list bound as text source, resolved now.
    CDynList* resolveDynList();
    CValueList* resolveValueList();
    // Keeps the selected paragraph scrolled into view during the next second
    // (as the view's own initialisation does) and queues a compact-size
    // update of its area.
    void revealSelectedParagraph();

private:
    // One glyph or inline image prepared for painting.
    struct GlyphRecord {
        double start;  // x range of the character, window pixels
        double end;
        std::int32_t x;  // drawing position, window pixels
        std::int32_t y;
        CImageDrawInfo* layers[kMaxGlyphLayers];
        std::int32_t layerCount;
    };
    // One prepared line; kept from frame to frame and only grown.
    struct LineRecord {
        double y = 0.0;  // top in window pixels
        bool hasRule = false;
        bool hasSubList = false;
        std::int32_t arrowX = 0;
        std::int32_t arrowY = 0;
        CImageDrawInfo* arrow = nullptr;
        CArray<GlyphRecord> glyphs;
        std::int32_t glyphCount = 0;
    };

    // Steps of init.
    CError* initTabGroup();
    CError* initRemoveGlyph();
    // Binds the list named by "text-source", or takes the children's texts.
    CError* bindTextSource();
    // Colour slot setters: the slot grows the table, a new name marks it.
    CError* setColorSlot(std::int32_t slot, const CString& name, bool invalidateView);
    // The colour of a slot in the shown colour state when the slot has a
    // name; null otherwise (prepare only).
    const CColor* preparedSlotColor(std::int32_t slot) const;
    // The text without the part from the last separator on.
    CString cutAtSeparator(const CString& text) const;
    // The UI scale of the view tree (1 without an area).
    double uiScale() const;
    // The visible size of the area (short of its scroller bars) on one axis.
    double visibleSize(bool vertical) const;
    // The child view ".scroller-v.bar" of a scrollable view, else null.
    CView* getVScrollerBar();
    // "update-scroller" to the view's listeners.
    CError* requestScrollerUpdate();
    // Queues the area for a compact-size update unless a running pass
    // already holds it there.
    void queueCompactSize();
    // The last line that starts at or above y (text coordinates), or the
    // first line; null without lines.
    CTextLine* firstLineFrom(double y);
    // Prepares the records of one line (prepare).
    void prepareLine(LineRecord& record, const CTextLine& line, double areaX, double areaY, double clipLeft,
                     double clipRight);
    // Applies the pending hover (editor thread).
    void applyPendingHover();
    // The edit box and the keyboard that wait for the view-area update.
    CError* openPendingPopups();
    // The view's commands of an event; gone tells whether they took the
    // view away (nothing of it may be used then).
    CError* runCommands(const char* eventName, CAttrMap* args, bool* gone = nullptr);
    // The key focus released as a finished edit does: the window's focus
    // guard is dropped and it loses the focus at once.
    CError* releaseKeyFocus();
    // The removal of the hovered paragraph after a press on its remove glyph.
    CError* removeHoveredParagraph();
    // The popup result of a click that chose paragraph index.
    CError* sendClickResult(std::int32_t index);
    // Stops and destroys the click-edit timer (released through its
    // parent's bridge when it is the timer's own tick that asks).
    void dropEditTimer(bool bridged);

    // ---- Fields ----
    CTextWrapper* mTextWrapper = nullptr;  // owned
    double mDisabledParagraphOpacity = 0.0;
    CString mSeparatorChar;
    std::int32_t mTextRegion = kClipRegion;
    bool mIsAcceptEnter = false;
    bool mIsEditBoxOnDblClick = false;
    bool mIsEditBoxOnSingleClick = false;
    bool mIsEditBoxOnClick = false;
    bool mIsSelectAllOnFocus = false;
    bool mIsVirtualKeyboardAllowed = false;
    bool mDoSendSameResult = false;
    bool mDoUpdateWhenFocused = false;
    std::int32_t mMaxParagraphLength = 0;
    bool mIsTextWrapped = false;
    bool mIsTopAligned = true;  // as the wrapper is
    CString mTabGroup;
    std::int32_t mCursorRegion = -1;
    std::int32_t mHoverRegion = -1;
    std::int32_t mSelectedRowRegion = -1;
    std::int32_t mSelectionRegions[3] = {-1, -1, -1};
    CTarget<CGlobalSettings> mGlobalSettings;
    CImage* mRemoveGlyphImage = nullptr;
    CString mFontName;
    double mMaxTextHeight = 0.0;
    double mInitialScrollDeadline = 0.0;

    // Text source.
    CTarget<CDynList> mDynListSource;
    CTarget<CValueList> mValueListSource;
    std::int32_t mDynListId = 0;
    std::int32_t mDynListParentId = 0;
    std::int32_t mDynListParentItem = 0;
    CImageLayer* mSubListArrowImage = nullptr;
    CStringArray mItemTexts;
    CString mTitleText;
    bool mHasNoItems = false;
    // Per paragraph of a dynamic list: the item opens a sub-list (taken at
    // every source update, read by prepare).
    CArray<std::uint8_t> mSubListFlags;

    // Focus and editing.
    bool mIsFocused = false;
    CString mTextBeforeFocus;
    bool mIsVirtualKeyboardPending = false;
    std::int32_t mRequestedEditParagraph = -1;
    bool mIsEditBoxPending = false;
    std::int32_t mEditedParagraph = -1;
    CString mEditBoxName;
    CObject* mEditTimer = nullptr;  // a child
    bool mIgnoreNextRelease = false;
    // The press was a double click that asked for the edit box: its release
    // selects no row (see onMouseRelease).
    bool mIsEditPress = false;
    // The global settings were looked for and missing (logged once).
    bool mIsSettingsMissing = false;
    // Pointer.
    bool mIsButtonDown = false;
    bool mIsOverRemoveGlyph = false;
    bool mIsRemoveGlyphPressed = false;

    // Scrolling and pointer.
    std::int32_t mScrollTargetParagraph = -1;
    double mPendingHoverX = 0.0;
    double mPendingHoverY = 0.0;
    // A wrapper change waits for the next view-area update to be laid out.
    bool mLayoutQueued = false;
    // The inner border given to the wrapper: left, right, top, bottom.
    double mMargins[4] = {};

    // Drawing.
    bool mHasShownSelection = false;
    const CColor* mHoverColor = nullptr;
    const CColor* mSelectColor = nullptr;
    const CColor* mSelectTextColor = nullptr;
    COwnedArray<LineRecord> mLineRecords;
    std::int32_t mLineCount = 0;
    CViewRegionRect mRemoveGlyphRect;
    CImageDrawInfo* mRemoveGlyphInfo = nullptr;
    double mLastTextHeight = 0.0;
};
