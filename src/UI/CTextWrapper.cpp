/*
 * Lays out paragraphs of text into lines and keeps their vertical positions for drawing and hit
 * lookups. Paragraph edits record indices in a queue, while setting changes raise either a
 * full-rewrap flag or a positions-dirty flag. ensureLayout, called by lineAt, getFirstLine,
 * getTextSize and dumpLayout, wraps the queued or all paragraphs, then repositions lines when
 * positions are dirty or the UI scale changed. positionLines assigns each line's y, links the
 * lines across paragraphs, and builds the y-sorted keys that lineAt searches. Text starting with
 * the disabled marker makes a disabled paragraph, shown without the marker and cut to the maximum
 * length.
 */
#include "UI/CTextWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "Other/CFont.h"
#include "Other/GraphicsRound.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/Resources/CFontObject.h"

namespace {

// Two reals differ when they are apart by more than their relative epsilon.
bool wrapDiffers(double a, double b) {
    // The tolerance is the double epsilon times the sum of the magnitudes, so 0.1 + 0.2 and 0.3
    // count as equal, as do 0 and 0.
    return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16;
}

bool startsWith(const CString& text, const char* prefix) {
    int i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.length() || text.charAt(i) != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

// Two decimals after rounding the hundredfold half away from zero.
CString twoDecimals(double value) {
    // For example, 3.14159 becomes 314 and "3.14", and -0.125 becomes -12.5, then -13 and "-0.13".
    return CString::fromFixedPoint(roundToInt64(value * 100.0), 2);
}

}  // namespace

bool CTextPos::operator==(const CTextPos& other) const {
    // Positions compare x and y with the relative tolerance, but the character index exactly.
    return !wrapDiffers(y, other.y) && !wrapDiffers(x, other.x) && charIndex == other.charIndex;
}

CTextWrapper::CTextWrapper(CTextWrapperOwner* owner) : mOwner(owner) {}

CTextWrapper::~CTextWrapper() = default;

double CTextWrapper::uiScale() const {
    return mOwner ? mOwner->getTextUIScale() : 1.0;
}

CTextParagraph* CTextWrapper::paragraphAt(std::int32_t index) const {
    return index >= 0 && index < mParagraphs.count() ? mParagraphs.at(index) : nullptr;
}

const CTextParagraph& CTextWrapper::getParagraph(std::int32_t index) const {
    const CTextParagraph* paragraph = paragraphAt(index);
    // An out-of-range index yields the shared empty paragraph rather than null, so callers may
    // read one past the end.
    return paragraph ? *paragraph : mEmptyParagraph;
}

void CTextWrapper::queueParagraph(std::int32_t index) {
    // Adds the index even when it is already queued; queueParagraphOnce skips an index that is
    // already there.
    mQueue.add(index);
}

void CTextWrapper::queueParagraphOnce(std::int32_t index) {
    if (mQueue.indexOf(index) < 0) mQueue.add(index);
}

// ---- Paragraphs ----

std::int32_t CTextWrapper::addParagraph(const CString& text) {
    mParagraphs.addNew();
    const std::int32_t index = mParagraphs.count() - 1;
    // setParagraphText queues the new index for wrapping.
    setParagraphText(index, text);
    return index;
}

void CTextWrapper::insertParagraph(std::int32_t index, const CString& text) {
    // Out-of-range indices are clamped, so -3 inserts first and 99 appends.
    index = std::clamp(index, 0, static_cast<std::int32_t>(mParagraphs.count()));
    mParagraphs.insertOwned(index, ownedCreate<CTextParagraph>());
    // Queued paragraphs at or after the insertion moved down by one.
    for (std::int32_t& queued : mQueue)
        if (queued >= index) ++queued;
    // The lines of the paragraphs that moved store their new index; the new paragraph has no lines
    // yet.
    for (std::int32_t i = index + 1; i < mParagraphs.count(); ++i)
        for (CTextLine* line : mParagraphs.at(i)->lines) line->paragraph = static_cast<std::uint32_t>(i);
    mPositionsDirty = true;
    setParagraphText(index, text);
}

void CTextWrapper::removeParagraph(std::int32_t index) {
    if (!paragraphAt(index)) return;
    mParagraphs.remove(index);
    // The removed paragraph leaves the queue; the ones after it moved up.
    for (std::int32_t i = mQueue.count() - 1; i >= 0; --i) {
        if (mQueue[i] == index) mQueue.remove(i);
        else if (mQueue[i] > index) --mQueue[i];
    }
    for (std::int32_t i = index; i < mParagraphs.count(); ++i)
        for (CTextLine* line : mParagraphs.at(i)->lines) line->paragraph = static_cast<std::uint32_t>(i);
    mPositionsDirty = true;
}

void CTextWrapper::clearParagraphs() {
    mParagraphs.clear();
    mQueue.clear();
    mPositionsDirty = true;
    // With no paragraphs left, the next ensureLayout wraps everything again.
    mRewrapAll = true;
}

bool CTextWrapper::isParagraphTextDisabled(const CString& text) { return startsWith(text, kDisabledMarker); }

CString CTextWrapper::paragraphDisplayText(const CString& text) const {
    const int markerLength = 5;  // "[N/A]"
    // The first five characters are dropped for a disabled text, then the rest is cut to
    // mMaxParagraphLength when that is positive. For example, "[N/A]Hello world" with a maximum of
    // 5 shows "Hello".
    CString display = isParagraphTextDisabled(text) ? text.substring(markerLength) : text;
    if (mMaxParagraphLength > 0 && display.length() > mMaxParagraphLength)
        display = display.substring(0, mMaxParagraphLength);
    return display;
}

void CTextWrapper::setParagraphText(std::int32_t index, const CString& text) {
    CTextParagraph* paragraph = paragraphAt(index);
    if (!paragraph) return;
    paragraph->sourceText = text;
    paragraph->disabled = isParagraphTextDisabled(text);
    paragraph->displayText = paragraphDisplayText(text);
    // Queues the paragraph even when nothing changed; updateParagraphText is the filtering path.
    queueParagraph(index);
}

bool CTextWrapper::updateParagraphText(std::int32_t index, const CString& text) {
    const CTextParagraph* paragraph = paragraphAt(index);
    if (!paragraph) return false;
    // The whole state counts: a text that gains or loses "[N/A]" while its
    // display text stays the same still enables or disables the paragraph.
    if (isParagraphTextDisabled(text) == paragraph->disabled && paragraphDisplayText(text) == paragraph->displayText)
        return false;
    setParagraphText(index, text);
    return true;
}

void CTextWrapper::setActiveParagraph(std::int32_t index) {
    if (index == mActiveParagraph) return;
    // Both the previous and the new active paragraph are re-laid out, and the owner is asked to
    // update the text geometry.
    queueParagraphOnce(mActiveParagraph);
    mActiveParagraph = index;
    queueParagraphOnce(index);
    if (mOwner) mOwner->queueTextGeometryUpdate();
}

// ---- Settings ----

void CTextWrapper::setMargins(double left, double right, double top, double bottom) {
    mMarginLeft = left;
    mMarginRight = right;
    mMarginTop = top;
    mMarginBottom = bottom;
}

void CTextWrapper::setWidth(double width) {
    // Width, wrapping, alignment, top alignment, password mode and fonts require re-wrapping every
    // paragraph. Line height and paragraph spacing only mark positions dirty.
    if (!wrapDiffers(width, mWidth)) return;
    mWidth = width;
    mRewrapAll = true;
}

void CTextWrapper::setAvailableHeight(double height) {
    if (!wrapDiffers(height, mAvailableHeight)) return;
    mAvailableHeight = height;
    // The available height only forces a re-wrap when the text is centred vertically.
    if (!mTopAligned) mRewrapAll = true;
}

void CTextWrapper::setWrapped(bool wrapped) {
    if (wrapped == mWrapped) return;
    mWrapped = wrapped;
    mRewrapAll = true;
}

void CTextWrapper::setLineHeightModifier(double modifier) {
    if (!wrapDiffers(modifier, mLineHeightModifier)) return;
    mLineHeightModifier = modifier;
    mPositionsDirty = true;
}

void CTextWrapper::setParagraphSpacing(double spacing) {
    if (!wrapDiffers(spacing, mParagraphSpacing)) return;
    mParagraphSpacing = spacing;
    mPositionsDirty = true;
}

void CTextWrapper::setAlignment(std::int32_t alignment) {
    if (alignment == mAlignment) return;
    mAlignment = alignment;
    mRewrapAll = true;
}

void CTextWrapper::setTopAligned(bool topAligned) {
    if (topAligned == mTopAligned) return;
    mTopAligned = topAligned;
    mRewrapAll = true;
}

void CTextWrapper::setPassword(bool password) {
    if (password == mPassword) return;
    mPassword = password;
    mRewrapAll = true;
}

void CTextWrapper::setActivePrefix(const CString& prefix) {
    if (prefix == mActivePrefix) return;
    mActivePrefix = prefix;
    // Only the active paragraph, if any, is re-laid out for a new prefix.
    if (mActiveParagraph >= 0) queueParagraphOnce(mActiveParagraph);
}

CError* CTextWrapper::setFontObject(const CFontObject* fontObject) {
    if (!fontObject) return TRV_ERROR("@trvstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    bool changed = false;
    for (std::int32_t style = 0; style < CFontObject::kStyleCount; ++style) {
        const CFont* font = fontObject->getFont(style);
        // A missing style falls back to the regular font, which may itself be null.
        if (!font) font = fontObject->getFont(CFontObject::kRegular);
        if (font != mFonts[style]) {
            mFonts[style] = font;
            changed = true;
        }
    }
    if (changed) mRewrapAll = true;
    return nullptr;
}

void CTextWrapper::invalidateLayout() {
    mRewrapAll = true;
}

const CFont* CTextWrapper::getFont(std::int32_t style) const {
    return style >= 0 && style < CFontObject::kStyleCount ? mFonts[style] : nullptr;
}

// ---- Layout and queries ----

void CTextWrapper::ensureLayout() {
    while (mParagraphs.count() == 0 && !mAllowNoParagraphs) addParagraph(CString::emptyString);
    // A change of UI scale forces both a full re-wrap and a repositioning.
    const double scale = uiScale();
    const bool scaleChanged = wrapDiffers(scale, mLastScale);
    const CFont* regular = mFonts[CFontObject::kRegular];
    // A full re-wrap needs a regular font; without one, mRewrapAll stays set for a later call.
    // Metrics come from the regular font scaled by the UI scale.
    if ((mRewrapAll || scaleChanged) && regular) {
        mRewrapAll = false;
        mAscent = regular->ascent * scale * 0.9998;
        mDescent = regular->descent * scale;
        mFontHeight = regular->fontHeight * scale;
        for (std::int32_t i = 0; i < mParagraphs.count(); ++i) layoutParagraph(i);
    } else {
        // Without a regular font a full re-wrap waits; queued text is wrapped.
        for (std::int32_t i = 0; i < mQueue.count(); ++i) layoutParagraph(mQueue[i]);
    }
    // The queue is emptied on both paths, because a full re-wrap has covered the queued paragraphs
    // too.
    mQueue.clear();
    if (!mPositionsDirty && !scaleChanged) return;
    positionLines(scale);
}

void CTextWrapper::positionLines(double scale) {
    mPositionsDirty = false;
    mLastScale = scale;
    mLineKeys.clear();
    mTextWidth = 0.0;
    double y = 0.0;
    // The gap goes above and below every line and is rounded half away from zero, as in the view's
    // scroll step.
    const double gap = roundHalfAway(mLineHeightModifier * 0.5 * scale);
    CTextLine* previous = nullptr;
    bool ordered = true;
    for (std::int32_t i = 0; i < mParagraphs.count(); ++i) {
        CTextParagraph& paragraph = *mParagraphs.at(i);
        // The paragraph's y is taken before the spacing is added, so it includes the space above
        // its first line.
        paragraph.y = y;
        paragraph.height = 0.0;
        if (i > 0) y += mParagraphSpacing * scale;
        for (CTextLine* line : paragraph.lines) {
            line->previous = previous;
            if (previous) previous->next = line;
            previous = line;
            // Each line takes its raw height plus both gaps, rounded up, and is centred in that
            // slot. For example, raw 15.3 with gap 2 gives 19.3, a slot of 20, and y shifted by
            // 0.35.
            const double h = 2.0 * gap + line->rawHeight;
            const double placed = std::ceil(h);
            line->y = y + (placed - h) * 0.5;
            line->placedHeight = placed;
            // A later line of the same y replaces the earlier one, as in a map.
            if (!mLineKeys.isEmpty() && !(mLineKeys.last().y < y)) {
                if (mLineKeys.last().y == y) mLineKeys.last().line = line;
                else {
                    ordered = false;
                    mLineKeys.add(LineKey{y, line});
                }
            } else {
                mLineKeys.add(LineKey{y, line});
            }
            y += placed;
            paragraph.height += placed;
            mTextWidth = std::max(mTextWidth, line->width);
        }
    }
    if (previous) previous->next = nullptr;
    // Text without any lines still reports one line's height, ascent plus descent.
    mTextHeight = previous ? y : mAscent + mDescent;

    if (!ordered) {
        // A negative paragraph spacing can move a line above an earlier one.
        std::stable_sort(mLineKeys.begin(), mLineKeys.end(),
                         [](const LineKey& a, const LineKey& b) { return a.y < b.y; });
        // The stable sort keeps insertion order among equal keys, so the compaction keeps the last
        // line added at each y.
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < mLineKeys.count(); ++i) {
            if (kept > 0 && mLineKeys[kept - 1].y == mLineKeys[i].y) mLineKeys[kept - 1] = mLineKeys[i];
            else mLineKeys[kept++] = mLineKeys[i];
        }
        mLineKeys.setCountRaw(kept);
    }

    // Vertical centring moves the paragraphs, the lines and their keys alike,
    // so that lookups by y find the lines where they are drawn.
    if (!mTopAligned && mParagraphs.count() > 0) {
        // The offset is negative when the text is taller than the available height. For example,
        // 100 available and 60 of text shift everything down by 20.
        const double offset = (mAvailableHeight - mTextHeight) * 0.5;
        for (CTextParagraph* paragraph : mParagraphs) {
            paragraph->y += offset;
            for (CTextLine* line : paragraph->lines) line->y += offset;
        }
        for (LineKey& key : mLineKeys) key.y += offset;
    }
}

CTextLine* CTextWrapper::lineAt(bool includeRules, double y) {
    ensureLayout();
    const std::int32_t count = mLineKeys.count();
    if (count == 0) return nullptr;
    // With a single key only the lower edge of the line is checked, so any y above the line, even
    // a negative one, finds it.
    if (count == 1) {
        CTextLine* line = mLineKeys[0].line;
        return y < line->y + line->placedHeight ? line : nullptr;
    }
    if (y < 0.0) return nullptr;
    // The entry of the greatest key not above y, else the first.
    const LineKey* first = mLineKeys.begin();
    // upper_bound finds the first key above y, and the key before it is the candidate. A y before
    // the first key uses the first line, which the range check then rejects.
    const LineKey* above =
        std::upper_bound(first, first + count, y, [](double value, const LineKey& key) { return value < key.y; });
    CTextLine* line = (above == first ? first : above - 1)->line;
    // The test uses the line's centred y, not its key, so a y in the small strip above the centred
    // line finds nothing.
    if (!(line->y <= y && y < line->y + line->placedHeight)) return nullptr;
    if (!includeRules && isRuleParagraph(static_cast<std::int32_t>(line->paragraph))) return nullptr;
    return line;
}

bool CTextWrapper::isRuleParagraph(std::int32_t index) const {
    return getParagraph(index).displayText.equals(kRuleText);
}

CTextLine* CTextWrapper::getFirstLine() {
    ensureLayout();
    // Skips paragraphs without lines and returns null when no paragraph has any.
    for (CTextParagraph* paragraph : mParagraphs)
        if (paragraph->lines.count() > 0) return paragraph->lines.at(0);
    return nullptr;
}

void CTextWrapper::getTextSize(double& width, double& height) {
    ensureLayout();
    width = mTextWidth;
    height = mTextHeight;
}

void CTextWrapper::dumpLayout(CStringArray& lines) {
    // Without a regular font nothing is listed, since no layout can be made.
    if (!mFonts[CFontObject::kRegular]) return;
    ensureLayout();
    const double scale = uiScale();
    const double gap = roundHalfAway(mLineHeightModifier * 0.5 * scale);
    lines.addCopy(CString("FontAscent ") + twoDecimals(mAscent));
    lines.addCopy(CString("FontDescent ") + twoDecimals(mDescent));
    lines.addCopy(CString("FontHeight ") + twoDecimals(mFontHeight));
    lines.addCopy(CString("LineHeightModifier ") + twoDecimals(2.0 * gap) + " (original " +
                  twoDecimals(mLineHeightModifier) + ", winscale " + twoDecimals(scale) + ")");
    lines.addCopy(CString("TextSize ") + twoDecimals(mTextWidth) + " x " + twoDecimals(mTextHeight));
    lines.addCopy(CString("AvailableHeight ") + twoDecimals(mAvailableHeight));
    // The alignment offset is recomputed from the current heights, as positionLines applies it.
    lines.addCopy(CString("AlignOffsetY ") +
                  twoDecimals(mTopAligned ? 0.0 : (mAvailableHeight - mTextHeight) * 0.5));
    for (std::int32_t i = 0; i < mParagraphs.count(); ++i) {
        const CTextParagraph& paragraph = *mParagraphs.at(i);
        const CString prefix = CString("Paragraph[") + CString::fromInt(i) + "]";
        lines.addCopy(prefix + ".StartY " + twoDecimals(paragraph.y));
        for (std::int32_t j = 0; j < paragraph.lines.count(); ++j) {
            const CTextLine& line = *paragraph.lines.at(j);
            const CString linePrefix = prefix + ".Line[" + CString::fromInt(j) + "]";
            lines.addCopy(linePrefix + ".StartY " + twoDecimals(line.y));
            lines.addCopy(linePrefix + ".Height " + twoDecimals(line.placedHeight));
            for (std::int32_t k = 0; k < line.chars.count(); ++k)
                lines.addCopy(linePrefix + ".Char[" + CString::fromInt(k) + "].ShiftY " +
                              twoDecimals(line.chars[k].yShift));
        }
    }
}
