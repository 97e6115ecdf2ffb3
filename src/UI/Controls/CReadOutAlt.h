#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

class CFont;
class CFontObject;
class CGlobalSettings;
class CUIParam;
struct CImageDrawInfo;

// "ui:readout-alt": a one-line value field that is its own edit box. It
// shows the value text of one element of a parameter (through its UI param
// child "ui-param", made from the run-time template "ui-param-tag" when
// "bridge" or "shared-attribute" is given), drawn glyph by glyph from the
// regular style of "font-name". Without a UI param it is a plain one-line
// text field whose text is its "title".
//
// Editing: the window gives it the key focus (a click, Tab, or "change-key-
// focus"); keys edit the text with a word-grained undo history of its own;
// leaving the field commits a changed text as one undo step of the
// parameter and fires "editbox-text-changed". Enter leaves, Escape restores
// the text of the first key press and leaves, Tab moves along the tab group
// ("tab-group": the full names of its readouts, in initialisation order, in
// the value list ".tab-group-value-list-<group>" of the root view, "." and
// "#" of the group name written "--"). With "is-virtual-keyboard-allowed"
// and the user's "show-virtual-keyboard" the focus opens an on-screen
// keyboard popup ("virtual-keyboard-tag") below the field; one per window.
//
// While the field has the focus, parameter updates wait: the text being
// typed stays. At the blur an unedited field shows the latest value, an
// edited one commits; after every commit the field shows the parameter's
// own text for the value again, so a text the converter refuses does not
// stay on screen.
//
// Layout: the text scrolls sideways to keep the cursor visible while it is
// wider than the inner area (then right-aligned, 2 x scale pixels kept free
// for the cursor); without the focus an overflowing text shows three dots
// before its first visible character. Characters without a glyph show
// glyph 63 at half opacity. The colour state is "Hover" while the field is
// focused or under the mouse (no "hover" view state is set).
//
// Sources: CReadOutAlt.cpp (structure, binding, value text, tab group),
// CReadOutAltLayout.cpp (measuring, scrolling, drawing), CReadOutAltKeys.cpp
// (typing, editing keys, undo), CReadOutAltFocus.cpp (focus, mouse,
// on-screen keyboard, tab order). Editor thread; prepare and paint follow
// the view painting contract.
class CReadOutAlt : public CView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CReadOutAlt, CView)
public:
    // One state of an undo history.
    struct CUndoState {
        std::int32_t cursor = 0;
        CString text;
    };
    // An undo history: the states and the current index (-1 when empty);
    // the states after the index are the redo tail.
    struct CUndoHistory {
        COwnedArray<CUndoState> states;
        std::int32_t index = -1;
    };
    // A glyph prepared for painting, at window pixels.
    struct CGlyphItem {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CImageDrawInfo* info = nullptr;
    };

    // The histories keep at most this many states; the oldest goes first.
    static constexpr std::int32_t kMaxUndoStates = 100;
    // Glyphs of the leading ellipsis and of a character the font lacks.
    static constexpr std::int32_t kDotGlyph = 46;
    static constexpr std::int32_t kMissingGlyph = 63;
    // The character codes the field takes.
    static constexpr char32_t kMaxCharCode = 0xDFFF;

    CReadOutAlt() = default;
    ~CReadOutAlt() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    // Leaves the tab group, then the view's own.
    void detachFromParent() override;
    CError* onBlur() override;
    CError* onFocus(CAttrMap& args) override;
    CError* onKeyPress(CAttrMap& args) override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;
    virtual CError* attrElement(const CAttrValue& value);
    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    // The whole text to the clipboard.
    virtual CError* onCopy();
    // One blink of the cursor.
    virtual CError* onCursorTimer();
    // The clipboard replaces the whole text, which is committed at once.
    virtual CError* onPaste();
    // A key of the on-screen keyboard ("key", "caps-button").
    virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    // layoutText; "compact-width" := text width / scale and
    // "compact-height" := ceil(line height) / scale where "width" and
    // "height" are "compact".
    CError* updateCompactSize() override;

    // ---- Binding and value text (CReadOutAlt.cpp) ----
    // Selects the shown element; nothing without a UI param or for the same
    // element.
    CError* setElement(std::int32_t element);
    // Disabled while the UI param is inactive; enabled without one.
    CError* updateDisabledState();
    // The one way the shown text changes: filtered, cut to the maximum
    // length; an unchanged text does nothing.
    CError* setEditText(const CString& text);
    // The text without the characters that may not be entered.
    CString filterText(const CString& text) const;
    // Writes the text (or "default-value" for an empty one) to the parameter
    // as one undo step when it differs from the value's text, then shows
    // the value's text again; a text the parameter refuses opens the error
    // window, which says why: a number with a unit that is not the value's
    // names the unit and the value ("value-name"), any other text is not a
    // number. Nothing without a UI param.
    CError* commitEditText();
    // The unit of a refused text that is a number and a unit other than the
    // value's own ("%" of "35 %" for a value in ms); empty for any other
    // text, and when the value has no unit.
    CString foreignUnit(const CString& typed) const;
    // The unit the value is shown in (empty: none).
    const CString& unitLabel() const;
    // The name of the value in messages: "value-name", else the
    // parameter's visual name.
    CString valueName() const;
    // Shows the value text of the element (or "default-value").
    CError* showValue();

    // ---- Layout (CReadOutAltLayout.cpp) ----
    void layoutText();
    void updateCursorRect(bool forceRepaint);
    void updateSelectionRect();
    // Cursor, anchor and selection end together (clamped); keepScroll moves
    // the scroll with the cursor so that the text before it stays put.
    void setCursor(std::int32_t cursor, std::int32_t anchor, std::int32_t end, bool keepScroll);
    // The character index a view x falls on (a click on the left 60 % of a
    // character is before it).
    std::int32_t hitIndex(double x) const;

    // ---- Editing (CReadOutAltKeys.cpp) ----
    void pushUndoState();
    void restoreUndoHistory();
    void stepUndo(std::int32_t direction);
    // The next word start from p in direction d.
    std::int32_t findWordStop(std::int32_t p, std::int32_t d) const;
    CError* moveTabFocus(bool backward);
    CError* endEditing();

    // ---- Readers ----
    const CString& getEditText() const { return mEditText; }
    const CString& getFocusText() const { return mFocusText; }
    std::int32_t getCursorPos() const { return mCursorPos; }
    std::int32_t getSelAnchor() const { return mSelAnchor; }
    std::int32_t getSelEnd() const { return mSelEnd; }
    bool hasSelection() const { return mSelAnchor >= 0 && mSelEnd >= 0 && mSelAnchor != mSelEnd; }
    std::int32_t getElement() const { return mElement; }
    CUIParam* getUIParam() const { return mUIParam; }
    bool isFocused() const { return mIsFocused != 0; }
    bool isHover() const { return mIsHover != 0; }
    bool isCursorShown() const { return mCursorShown != 0; }
    const CArray<double>& getXPositions() const { return mXPositions; }
    double getTextX() const { return mTextX; }
    double getTextTop() const { return mTextTop; }
    double getBaselineY() const { return mBaselineY; }
    double getScrollX() const { return mScrollX; }
    double getClipLeft() const { return mClipLeft; }
    double getTextWidth() const { return mTextWidth; }
    double getLineHeight() const { return mLineHeight; }
    const CViewRect& getCursorRect() const { return mCursorRect; }
    const CViewRect& getSelectionRect() const { return mSelectionRect; }
    const CUndoHistory& getLiveHistory() const { return mLiveHistory; }
    const CString& getTabGroupPath() const { return mTabGroupPath; }
    std::int32_t getMaxLength() const { return mMaxLength; }
    const CArray<CGlyphItem>& getGlyphItems() const { return mGlyphItems; }

private:
    // -1, or 0 for "center", 1 for the far word (exact); a change lays the
    // text out again.
    void setAlignment(std::int32_t& field, const CString& text, const char* farWord);
    // Appends one character code.
    static void appendCode(CString& text, char32_t c);
    // The regular style of the font, or null.
    const CFont* regularFont() const;
    // The x of a character boundary relative to the text start.
    double xAt(std::int32_t i) const;
    // A position clamped into -1 .. length.
    std::int32_t clampPos(std::int32_t p) const;
    // The user's on-screen keyboard setting; off without the settings.
    bool isKeyboardShown();
    // Opens the keyboard popup below the field (after a focus).
    CError* openVirtualKeyboard();
    // Replaces the selection, or inserts at the cursor (at the end without
    // one), with ins.
    void insertText(const CString& ins, bool startsWord);
    // Moves the cursor to target (with shift extending the selection).
    void moveCursorTo(std::int32_t target, bool shift);
    // to := a copy of from (its states and index).
    static void copyHistory(CUndoHistory& to, const CUndoHistory& from);
    // The full name of the cursor timer of the field's window.
    CString cursorTimerName() const;

    CArray<double> mXPositions;
    CViewRect mCursorRect;
    std::int32_t mCursorRegion = 0;
    std::uint8_t mCursorShown = 1;
    std::uint8_t mCursorHold = 0;
    std::int32_t mCursorPos = -1;
    double mTextTop = 0.0;
    std::uint8_t mClickGuard = 0;
    std::int32_t mElement = -1;
    CUndoHistory mSavedHistory;
    CString mFocusText;
    CFontObject* mFont = nullptr;
    CTarget<CGlobalSettings> mGlobalSettings;
    CUndoHistory mLiveHistory;
    CMap<char32_t, std::uint8_t> mAcceptChars;
    std::uint8_t mIsFocused = 0;
    std::uint8_t mIsHover = 0;
    std::uint8_t mIsPressed = 0;
    std::uint8_t mIsSelectAllOnFocus = 0;
    std::uint8_t mIsVirtualKeyboardAllowed = 0;
    double mLastUIScale = 0.0;
    std::int32_t mMaxLength = -1;
    std::uint8_t mUndoStepPending = 0;
    std::uint8_t mHistoryStartPending = 0;
    std::uint8_t mKeyboardPending = 0;
    // A parameter update arrived while the field had the focus.
    std::uint8_t mValueHeld = 0;
    CViewRect mSelectionRect;
    std::int32_t mSelectionRegion = 0;
    std::int32_t mSelAnchor = -1;
    std::int32_t mSelEnd = -1;
    CString mTabGroupPath;
    CString mEditText;
    std::int32_t mAlignH = -1;
    std::int32_t mAlignV = -1;
    std::int32_t mTextRegion = 0;
    double mClipLeft = 0.0;
    double mTextX = 0.0;
    double mBaselineY = 0.0;
    double mScrollX = 0.0;
    double mTextWidth = 0.0;
    double mLineHeight = 0.0;
    CUIParam* mUIParam = nullptr;
    CString mWordBreakChars;
    CArray<CGlyphItem> mGlyphItems;
};
