// The placement attributes: each handler reads its value and calls the
// view's layout area. Numbers that do not read count as 0 (or the default of
// the attribute); keywords are exact and case-sensitive. A handler that runs
// before the view's first pass (no area yet) leaves the value stored and
// does nothing else.

#include <cmath>

#include "Core/CError.h"
#include "Core/CSystem.h"
#include "UI/CViewBasePlacement.h"

// attrPlacement compares the text with every entry, so the names here must stay unique.
const CViewBasePlacement::PlacementName CViewBasePlacement::kPlacementNames[12] = {
    {"inline", CViewArea::kPlaceInline},
    {"full", CViewArea::kPlaceFull},
    {"top", CViewArea::kPlaceTop},
    {"bottom", CViewArea::kPlaceBottom},
    {"left", CViewArea::kPlaceLeft},
    {"right", CViewArea::kPlaceRight},
    {"overlay", CViewArea::kPlaceOverlay},
    {"window-overlay", CViewArea::kPlaceWindowOverlay},
    {"match", CViewArea::kPlaceMatch},
    {"scroller-h", CViewArea::kPlaceScrollerH},
    {"scroller-v", CViewArea::kPlaceScrollerV},
    {"scroller-p", CViewArea::kPlaceScrollerP},
};

namespace {

// Lies outside -1 to 1, so it cannot be mistaken for an alignment code.
constexpr int kNoAlignment = 2;

// -1, 0 or 1 for the lead, "center" and trail keywords; kNoAlignment else.
int alignmentOf(const CString& text, const char* lead, const char* trail) {
    if (text.equals(lead)) return -1;
    if (text.equals("center")) return 0;
    if (text.equals(trail)) return 1;
    return kNoAlignment;
}

// The value as a number, def when it does not convert.
double realOr(const CAttrValue& value, double def) {
    bool ok = false;
    const double v = value.getReal(&ok);
    return ok ? v : def;
}

// 0 ... 1; not a number gives def.
double clampUnit(double v, double def) {
    // v != v holds only for NaN; infinities clamp to 0 or 1.
    if (v != v) return def;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// Only a last character of '%' counts: "50%" matches, while "50% " does not.
bool endsInPercent(const CString& text) { return CSystem::matchWildcard(text, "*%"); }

}  // namespace

double CViewBasePlacement::scaledNumber(const CString& text) const {
    bool ok = false;
    const double v = parseDouble(text, &ok);
    // Infinite values also give 0. For example, "20" at layout scale 1.5 gives 30.
    return ok && std::isfinite(v) ? v * layoutScale() : 0.0;
}

// ---- Alignments ----

CError* CViewBasePlacement::setAlignmentFromText(const CAttrValue& value, const char* lead, const char* trail,
                                                 const char* message, void (CViewArea::*setter)(int)) {
    const CString& text = value.getText();
    // The keyword is checked even without an area, so an invalid alignment is an error before the
    // first pass as well, unlike the other handlers.
    const int a = alignmentOf(text, lead, trail);
    if (a == kNoAlignment) return TRV_ERROR_CTX(getFullName(), message, text);
    if (mArea) (mArea->*setter)(a);
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentH(const CAttrValue& value) {
    return setAlignmentFromText(value, "left", "right",
                                "@trvstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.",
                                &CViewArea::setAlignmentH);
}

CError* CViewBasePlacement::attrAlignmentV(const CAttrValue& value) {
    return setAlignmentFromText(value, "top", "bottom",
                                "@trvstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.",
                                &CViewArea::setAlignmentV);
}

CError* CViewBasePlacement::attrInlineAlignmentH(const CAttrValue& value) {
    return setAlignmentFromText(
        value, "left", "right",
        "@trvstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.",
        &CViewArea::setInlineAlignmentH);
}

CError* CViewBasePlacement::attrInlineAlignmentV(const CAttrValue& value) {
    return setAlignmentFromText(
        value, "top", "bottom",
        "@trvstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'.",
        &CViewArea::setInlineAlignmentV);
}

// ---- Opacities ----

CError* CViewBasePlacement::attrOpacity(const CAttrValue& value) {
    const CString& text = value.getText();
    double v;
    // For example, "40%" gives 0.4 and "150%" gives 1.5, which clamps to 1. An unreadable plain
    // number gives 0, fully transparent, while draw-opacity falls back to 1.
    if (endsInPercent(text)) {
        v = parsePercent(text);
    } else {
        bool ok = false;
        v = parseDouble(text, &ok);
        if (!ok) v = 0.0;
    }
    v = clampUnit(v, 0.0);
    if (!CViewAreaSolver::differs(mOpacity, v)) return nullptr;
    mOpacity = v;
    updateOpacity();
    invalidate();
    return nullptr;
}

CError* CViewBasePlacement::attrDrawOpacity(const CAttrValue& value) {
    // An unreadable value or NaN gives 1.
    const double v = clampUnit(realOr(value, 1.0), 1.0);
    if (!CViewAreaSolver::differs(mDrawOpacity, v)) return nullptr;
    mDrawOpacity = v;
    updateDrawOpacity();
    invalidate();
    return nullptr;
}

// ---- Borders ----

CError* CViewBasePlacement::attrInnerBorder(const CAttrValue& value) {
    if (!mArea) return nullptr;
    double left, top, right, bottom;
    // The inner border is taken as written, neither scaled nor rounded.
    parseBorder(this, value.getText(), left, top, right, bottom, false, false);
    mArea->setInnerBorderRight(right);
    mArea->setInnerBorderLeft(left);
    mArea->setInnerBorderBottom(bottom);
    mArea->setInnerBorderTop(top);
    return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(const CAttrValue& value) {
    if (!mArea) return nullptr;
    const CString& text = value.getText();
    // An empty text switches the opaque border off. Any other text switches it on with the parsed
    // sides, unscaled.
    if (text.isEmpty()) {
        mArea->setOpaqueBorder(false, 0.0, 0.0, 0.0, 0.0);
        return nullptr;
    }
    double left, top, right, bottom;
    parseBorder(this, text, left, top, right, bottom, false, false);
    mArea->setOpaqueBorder(true, left, top, right, bottom);
    return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(const CAttrValue& value) {
    if (!mArea) return nullptr;
    double left, top, right, bottom;
    // The outer border is both scaled to window pixels and rounded half away from zero.
    parseBorder(this, value.getText(), left, top, right, bottom, true, true);
    mArea->setOuterBorderRight(right);
    mArea->setOuterBorderBottom(bottom);
    mArea->setOuterBorderLeft(left);
    mArea->setOuterBorderTop(top);
    return nullptr;
}

CError* CViewBasePlacement::attrSpread(const CAttrValue& value) {
    if (!mArea) return nullptr;
    double left, top, right, bottom;
    // The spread is scaled but not rounded.
    parseBorder(this, value.getText(), left, top, right, bottom, false, true);
    mArea->setSpreadLeft(left);
    mArea->setSpreadRight(right);
    mArea->setSpreadTop(top);
    mArea->setSpreadBottom(bottom);
    return nullptr;
}

// ---- Flags ----

CError* CViewBasePlacement::attrIsDisabled(const CAttrValue& value) {
    // setDisabled is virtual, so an override in the view class is reached from the attribute as
    // well.
    TRV_CHECK_CTX(setDisabled(value.getBool()), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsHidden(const CAttrValue& value) {
    if (!mArea) return nullptr;
    const bool hidden = value.getBool();
    if (hidden != mArea->isVisible()) return nullptr;  // already so
    // A non-dynamic view being hidden has the root repaint the window sectors at its current
    // rectangle while that rectangle still holds. Dynamic views skip this.
    if (hidden && !mDynamic && mRootView) mRootView->invalidateViewSectors(mArea->totalRect(), this);
    mArea->setVisible(!hidden);
    // With is-weak-hide this call only changes the area's visibility; layout and hover are not
    // updated by it.
    if (!getAttrBool("is-weak-hide")) TRV_CHECK_CTX(updateLayoutAndHover(), getFullName());
    return nullptr;
}

// A value that is no boolean reads as false: the view is hidden.
CError* CViewBasePlacement::attrIsVisible(const CAttrValue& value) {
    // Goes through the is-hidden attribute, so attrIsHidden stays the one handler that changes the
    // area's visibility.
    TRV_CHECK_CTX(setAttrInt(CString("is-hidden"), value.getBool() ? 0 : 1, true), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsInlineVertical(const CAttrValue& value) {
    if (mArea) mArea->setInlineVertical(value.getBool());
    return nullptr;
}

CError* CViewBasePlacement::attrIsNewInlineRow(const CAttrValue& value) {
    if (mArea) mArea->setNewInlineRow(value.getBool());
    return nullptr;
}

// ---- Sizes and bounds ----

CError* CViewBasePlacement::setCompactSizeFromText(const CAttrValue& value, bool width) {
    if (!mArea) return nullptr;
    const CString& text = value.getText();
    // "auto" leaves the compact size the area already has.
    if (text.equals("auto")) return nullptr;
    const double v = scaledNumber(text);
    if (width) mArea->setCompactWidth(v);
    else mArea->setCompactHeight(v);
    return nullptr;
}

CError* CViewBasePlacement::attrCompactWidth(const CAttrValue& value) { return setCompactSizeFromText(value, true); }
CError* CViewBasePlacement::attrCompactHeight(const CAttrValue& value) { return setCompactSizeFromText(value, false); }

CError* CViewBasePlacement::setMinSizeFromText(const CAttrValue& value, bool width) {
    if (!mArea) return nullptr;
    const CString& text = value.getText();
    // Keywords are tested before the percent form. "50%" reaches the percent setter unscaled as
    // 0.5; a plain number is scaled to window pixels.
    if (text.equals("balanced")) {
        if (width) mArea->setMinWidthBalanced();
        else mArea->setMinHeightBalanced();
    } else if (text.equals("compact")) {
        if (width) mArea->setMinWidthCompact();
        else mArea->setMinHeightCompact();
    } else if (endsInPercent(text)) {
        if (width) mArea->setMinWidthPercent(parsePercent(text));
        else mArea->setMinHeightPercent(parsePercent(text));
    } else if (width) {
        mArea->setMinWidth(scaledNumber(text));
    } else {
        mArea->setMinHeight(scaledNumber(text));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinWidth(const CAttrValue& value) { return setMinSizeFromText(value, true); }
CError* CViewBasePlacement::attrMinHeight(const CAttrValue& value) { return setMinSizeFromText(value, false); }

CError* CViewBasePlacement::setMaxSizeFromText(const CAttrValue& value, bool width) {
    if (!mArea) return nullptr;
    const CString& text = value.getText();
    // There are no keywords for maximum sizes. For example, "80%" gives a percent of 0.8, while
    // "80" gives 80 times the layout scale.
    if (endsInPercent(text)) {
        if (width) mArea->setMaxWidthPercent(parsePercent(text));
        else mArea->setMaxHeightPercent(parsePercent(text));
    } else if (width) {
        mArea->setMaxWidth(scaledNumber(text));
    } else {
        mArea->setMaxHeight(scaledNumber(text));
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMaxWidth(const CAttrValue& value) { return setMaxSizeFromText(value, true); }
CError* CViewBasePlacement::attrMaxHeight(const CAttrValue& value) { return setMaxSizeFromText(value, false); }

// ---- Scrolling ----

CError* CViewBasePlacement::attrMinRatioX(const CAttrValue& value) {
    // An unreadable value gives CViewArea::kMinRatioFloor. Ratios and offsets are passed unscaled.
    if (mArea) mArea->setMinRatioX(realOr(value, CViewArea::kMinRatioFloor));
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioY(const CAttrValue& value) {
    if (mArea) mArea->setMinRatioY(realOr(value, CViewArea::kMinRatioFloor));
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetX(const CAttrValue& value) {
    if (mArea) mArea->setOffsetX(realOr(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetY(const CAttrValue& value) {
    if (mArea) mArea->setOffsetY(realOr(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrRatioX(const CAttrValue& value) {
    if (mArea) mArea->setRatioX(realOr(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrRatioY(const CAttrValue& value) {
    if (mArea) mArea->setRatioY(realOr(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerWidth(const CAttrValue& value) {
    // Scroller sizes are design units and are scaled; an unreadable value gives 0.
    if (mArea) mArea->setScrollerWidth(realOr(value, 0.0) * layoutScale());
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(const CAttrValue& value) {
    if (mArea) mArea->setScrollerHeight(realOr(value, 0.0) * layoutScale());
    return nullptr;
}

// ---- Placement ----

CError* CViewBasePlacement::attrPlacement(const CAttrValue& value) {
    // A root view, or any view before its first pass, ignores the placement without error.
    if (!mParentView || !mArea) return nullptr;  // a root view stays full
    const CString& text = value.getText();
    int code = CViewArea::kPlacementNone;
    for (const PlacementName& entry : kPlacementNames)
        if (text.equals(entry.text)) code = entry.code;
    if (code == CViewArea::kPlacementNone)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
    // The target path is read from placement-match each time placement is set. A missing target,
    // one without an area, or one in another tree is an error, and the placement stays as it was.
    if (code == CViewArea::kPlaceMatch) {
        // The target must be a view of the same tree: the areas of one
        // tree share the solver that the match programs run in.
        const CString& path = getAttrStr("placement-match");
        auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (!target || !target->mArea || target->mArea->root() != mArea->root())
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.", path);
        // Only the match placement sets a target; for other codes any earlier match target is left
        // as set.
        mArea->setMatchTarget(target->mArea);
    }
    mArea->setPlacement(code);
    return nullptr;
}
