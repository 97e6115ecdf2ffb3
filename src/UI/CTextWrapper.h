#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "UI/CTextParagraph.h"

class CError;
class CFont;
class CFontObject;
class CTextWrapperOwner;

// A caret or selection location. y is the top of its line (-1: no position,
// -1000: the position has no line); charIndex counts within its paragraph.
struct CTextPos {
    double y = -1.0;
    std::uint32_t charIndex = 0;
    double x = 0.0;
    double preferredX = 0.0;  // the x that vertical movement keeps

    // Equal y and x (within a relative 2.22e-16) and equal characters.
    bool operator==(const CTextPos& other) const;
    bool operator!=(const CTextPos& other) const { return !(*this == other); }
};

// One undo snapshot: the cursor, the number of lines before the cursor's
// line (-1 without one) and the display text of every paragraph.
class CTextUndoStep {
public:
    CTextPos cursor;
    std::int32_t cursorLine = -1;
    CStringArray texts;
};

// The text model and layout engine of a paragraph text view: its paragraphs
// with their markup, wrapped into lines of glyphs from a font object's five
// styles, stacked vertically and looked up by y; and the editing state and
// operations (cursor, selection, keys, mouse, clipboard, undo).
//
// Layout is lazy and incremental: text changes queue their paragraph, layout
// settings ask for everything to be wrapped again, and ensureLayout (which
// every query runs first) wraps what is queued and then positions all lines
// in one pass. All positions are view units at the owner's UI scale.
//
// Markup of a paragraph text: "[B]", "[I]", "[C1]", "[C2]", "[SUP]" and
// their "[/...]" switch bold, italic, colour 1, colour 2 and superscript;
// "[BR]" and "\n" break the line; "[IMG=set#range:colour]" places the first
// image of a range of an image-set object, drawn in a palette colour. Any
// other "[" is text. A source text beginning "[N/A]" makes a disabled
// paragraph.
//
// Editor thread only.
class CTextWrapper : public CCheckedObject {
public:
    // Key codes of "key-press": printable characters are their code points.
    static constexpr std::int32_t kKeyEscape = 0xE001;
    static constexpr std::int32_t kKeyDelete = 0xE003;
    static constexpr std::int32_t kKeyBackspace = 0xE004;
    static constexpr std::int32_t kKeyTab = 0xE005;
    static constexpr std::int32_t kKeyReturn = 0xE006;
    static constexpr std::int32_t kKeyHome = 0xE007;
    static constexpr std::int32_t kKeyEnd = 0xE008;
    static constexpr std::int32_t kKeyPageUp = 0xE009;
    static constexpr std::int32_t kKeyPageDown = 0xE00A;
    static constexpr std::int32_t kKeyLeft = 0xE00B;
    static constexpr std::int32_t kKeyRight = 0xE00C;
    static constexpr std::int32_t kKeyUp = 0xE00D;
    static constexpr std::int32_t kKeyDown = 0xE00E;
    static constexpr std::int32_t kKeySelectAll = 0xE014;  // Control+A
    static constexpr std::int32_t kKeyCut = 0xE015;        // Control+X
    static constexpr std::int32_t kKeyCopy = 0xE016;       // Control+C
    static constexpr std::int32_t kKeyPaste = 0xE017;      // Control+V
    static constexpr std::int32_t kKeyUndo = 0xE018;       // Control+Z
    static constexpr std::int32_t kKeyRedo = 0xE019;       // Control+Y, Control+Shift+Z
    static constexpr std::int32_t kLastTypedChar = 0xDFFF;

    static constexpr const char* kDisabledMarker = "[N/A]";
    static constexpr const char* kRuleText = "[IMG=is.button#HR:Action]";
    // Undo snapshots kept; the oldest goes first.
    static constexpr int kMaxUndoSteps = 100;
    // Alignment values.
    static constexpr std::int32_t kAlignCenter = 0;
    static constexpr std::int32_t kAlignLeft = 1;
    static constexpr std::int32_t kAlignRight = 2;
    static constexpr std::int32_t kAlignJustify = 3;

    explicit CTextWrapper(CTextWrapperOwner* owner = nullptr);
    ~CTextWrapper() override;
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    CTextWrapperOwner* getOwner() const { return mOwner; }

    // ---- Paragraphs (each queues what it changes; nothing is laid out) ----
    // Appends a paragraph with the text; returns its index.
    std::int32_t addParagraph(const CString& text);
    // Inserts a paragraph before index (clamped to 0..count).
    void insertParagraph(std::int32_t index, const CString& text);
    void removeParagraph(std::int32_t index);
    void clearParagraphs();
    // Source and display text; "[N/A]" in front disables the paragraph and is
    // removed from the display text, which is cut to the maximum length.
    void setParagraphText(std::int32_t index, const CString& text);
    // setParagraphText unless the index is outside the list or the text
    // gives the paragraph the display text and disabled state it has; true
    // when it set it.
    bool updateParagraphText(std::int32_t index, const CString& text);
    // Whether a paragraph of that text is disabled ("[N/A]" in front), and
    // the display text it gets.
    static bool isParagraphTextDisabled(const CString& text);
    CString paragraphDisplayText(const CString& text) const;
    // Shows the prefix in front of that paragraph (-1: none).
    void setActiveParagraph(std::int32_t index);

    std::int32_t getParagraphCount() const { return mParagraphs.count(); }
    // The paragraph at index, or an empty one for an index outside the list;
    // its lines and positions as last laid out (ensureLayout first).
    const CTextParagraph& getParagraph(std::int32_t index) const;
    std::int32_t getActiveParagraph() const { return mActiveParagraph; }

    // ---- Settings (unchanged values change nothing) ----
    void setMargins(double left, double right, double top, double bottom);
    double getMarginTop() const { return mMarginTop; }
    double getMarginBottom() const { return mMarginBottom; }
    void setWidth(double width);
    double getWidth() const { return mWidth; }
    void setAvailableHeight(double height);
    double getAvailableHeight() const { return mAvailableHeight; }
    void setWrapped(bool wrapped);
    void setLineHeightModifier(double modifier);
    void setParagraphSpacing(double spacing);
    // kAlignCenter, kAlignLeft, kAlignRight or kAlignJustify.
    void setAlignment(std::int32_t alignment);
    std::int32_t getAlignment() const { return mAlignment; }
    // False: the whole text is centred in the available height.
    void setTopAligned(bool topAligned);
    void setPassword(bool password);
    void setAllowNoParagraphs(bool allow) { mAllowNoParagraphs = allow; }
    // Characters kept per paragraph by later texts; 0 keeps all.
    void setMaxParagraphLength(std::int32_t length) { mMaxParagraphLength = length < 0 ? 0 : length; }
    std::int32_t getMaxParagraphLength() const { return mMaxParagraphLength; }
    void setActivePrefix(const CString& prefix);
    // The fonts of the five styles (a missing style takes the regular font);
    // null is an error and changes nothing.
    CError* setFontObject(const CFontObject* fontObject);
    // The margins changed: everything is wrapped again.
    void invalidateLayout();
    // The font of a style index (CFontObject::Style), null when none.
    const CFont* getFont(std::int32_t style) const;

    // ---- Layout and queries ----
    void ensureLayout();
    // Parses and wraps one paragraph (ensureLayout calls it).
    void layoutParagraph(std::int32_t index);
    // The line that contains y, or null; a line of the horizontal-rule
    // paragraph only with includeRules (or when it is the only line).
    CTextLine* lineAt(bool includeRules, double y);
    void getTextSize(double& width, double& height);
    // The first line of the text (null when there is none).
    CTextLine* getFirstLine();
    // Metrics of the regular font at the current scale.
    double getAscent() const { return mAscent; }
    double getDescent() const { return mDescent; }
    double getFontHeight() const { return mFontHeight; }
    // Appends labelled layout values for a debug dump.
    void dumpLayout(CStringArray& lines);

    // ---- Cursor and selection ----
    void showCursor(bool selectAll, bool holdSelectAll);
    void hideCursor();
    void blinkCursor();
    void collapseSelection(bool invalidateOld);
    void setSelectionEnd(const CTextPos& pos);
    void selectAll(bool moveCursor);
    void refreshCursor();
    void updateSelectionRects();

    // ---- Positions ----
    void setPos(std::int32_t paragraph, std::int32_t charIndex, CTextPos& pos, bool invalidate,
                bool updatePreferred, bool preferPrevious);
    void setPosFromX(const CTextLine* line, CTextPos& pos, bool invalidate, bool updatePreferred, double x);
    CTextLine* moveLines(CTextLine* line, std::int32_t n);
    std::int32_t wordDistance(const CTextPos& pos, std::int32_t direction);
    // Carries a location over paragraph ends (the boundary counts as one
    // character) and clamps it to the text.
    void normalisePos(std::int32_t& paragraph, std::int32_t& charIndex) const;
    // The paragraph of a position's line, -1 when it has none.
    std::int32_t paragraphOf(const CTextPos& pos);

    // ---- Text changes (the key handler checks read-only, these do not) ----
    void insertChar(std::int32_t c, bool advance);
    void insertText(const CString& text, bool advance);
    void deleteChars(const CTextPos& pos, std::int32_t n);
    void deleteRange(std::int32_t p1, std::int32_t c1, std::int32_t p2, std::int32_t c2, std::int32_t& p,
                     std::int32_t& c);
    void deleteSelection(bool saveUndo);
    void splitParagraph();
    void copy();
    void paste();
    void pushUndoStep();
    void restoreUndoStep();
    // Back to the previous text; the first undo after an edit records the
    // present text first, so that redo brings it back.
    void undo();
    void redo();
    std::int32_t getUndoStepCount() const { return mUndoSteps.count(); }
    std::int32_t getUndoIndex() const { return mUndoIndex; }
    const CTextUndoStep& getUndoStep(std::int32_t index) const { return mUndoSteps[index]; }

    // ---- Keyboard, mouse and lists ----
    // One key press; finish asks the view to end the edit.
    void handleKey(std::int32_t code, bool command, bool shift, bool& finish);
    void mouseDown(bool doubleClick, double x, double y);
    void mouseMove(bool dragging, double x, double y);
    void clickParagraph(double y);
    bool isDisabledAt(double y);
    bool selectParagraph(std::int32_t index);
    void invalidateParagraph(std::int32_t index);
    // Only these characters (1..0xDFFF of the text) may be typed or pasted;
    // empty accepts all.
    void setAcceptChars(const CString& chars);
    bool isCharAccepted(std::int32_t c) const;
    void invalidateCaretAt(const CTextPos& pos);
    void invalidateSelectionRects();
    void orderPositions(std::int32_t& p1, std::int32_t& c1, std::int32_t& p2, std::int32_t& c2) const;

    // ---- Editing state (the view reads it to draw) ----
    CTextPos cursor;
    CTextPos selectionAnchor;
    CTextPos selectionEnd;
    // First-line part, middle block and last-line part of the selection
    // (x, y, width, height; zero when unused).
    double selectionRects[3][4] = {};
    bool cursorVisible = false;
    bool skipNextBlink = false;
    bool cancelled = false;        // Escape ended this edit
    bool holdSelectAll = false;    // keep everything selected until the mouse is released
    bool hoverable = false;        // paragraphs highlight under the mouse
    bool selectable = false;       // paragraphs can be selected
    bool readOnly = false;
    std::int32_t hoveredParagraph = -1;
    std::int32_t selectedParagraph = -1;

private:
    struct LineKey {
        double y;
        CTextLine* line;
    };
    // A place where a line may break: a space, with the line's state before it.
    struct SavedBreak {
        std::int32_t position;
        double lineHeight;
        double baselineShift;
        double lineWidth;
        std::int32_t colorNames;  // image colour names taken before it
    };

    double uiScale() const;
    CTextParagraph* paragraphAt(std::int32_t index) const;
    void queueParagraph(std::int32_t index);
    void queueParagraphOnce(std::int32_t index);
    void positionLines(double scale);
    // The laid-out text of a paragraph (mask and active prefix applied).
    void laidOutText(std::int32_t index, CString& text) const;
    double alignedX(double lineWidth, bool isRule) const;
    void closeLine(CTextParagraph& paragraph, std::int32_t index, std::uint32_t lineStart, double rawHeight,
                   double baselineShift, double lineWidth, bool wrapped, std::int32_t spaceCount,
                   bool holdsRule);
    // The lines of a paragraph from its laid-out text (layoutParagraph).
    void wrapLines(CTextParagraph& paragraph, std::int32_t index);
    bool isRuleParagraph(std::int32_t index) const;
    void invalidateRects(const double (*rects)[4], int count);
    void takeSnapshot(CTextUndoStep& step);
    bool snapshotMatchesText(const CTextUndoStep& step) const;
    void verticalMove(std::int32_t n);
    std::int32_t lineIndexOf(const CTextLine* line);

    CTextWrapperOwner* mOwner;

    double mMarginLeft = 0.0;
    double mMarginRight = 0.0;
    double mMarginTop = 0.0;
    double mMarginBottom = 0.0;
    double mWidth = 0.0;
    double mAvailableHeight = 0.0;
    std::int32_t mMaxParagraphLength = 0;
    std::int32_t mActiveParagraph = -1;
    CString mActivePrefix;
    const CFont* mFonts[5] = {};
    bool mAllowNoParagraphs = false;
    bool mPassword = false;
    bool mWrapped = false;
    double mLineHeightModifier = 0.0;
    double mParagraphSpacing = 0.0;
    std::int32_t mAlignment = kAlignCenter;
    bool mTopAligned = true;

    COwnedArray<CTextParagraph> mParagraphs;
    CTextParagraph mEmptyParagraph;
    CArray<std::int32_t> mQueue;
    bool mRewrapAll = false;
    bool mPositionsDirty = false;
    double mLastScale = 0.0;
    double mAscent = 0.0;
    double mDescent = 0.0;
    double mFontHeight = 0.0;
    double mTextWidth = 0.0;
    double mTextHeight = 0.0;
    // Every line under the y of its slot (centring included), by y; a later
    // line replaces an earlier one of the same y.
    CArray<LineKey> mLineKeys;
    // State of the paragraph being wrapped, kept to spare allocations: the
    // characters of the line being built, the line records used so far, the
    // laid-out text and the spaces of the line.
    CArray<CTextChar> mScratch;
    std::int32_t mLinesUsed = 0;
    CString mLaidOut;
    CArray<SavedBreak> mBreaks;

    COwnedArray<CTextUndoStep> mUndoSteps;
    std::int32_t mUndoIndex = -1;
    CMap<std::int32_t, bool> mAcceptChars;
};
