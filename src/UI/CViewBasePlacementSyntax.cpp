// The text syntax of the placement attributes: percentages, the width and
// height forms and the border form shared by four attributes.

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Core/CSystem.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewBasePlacement.h"

double CViewBasePlacement::parsePercent(const CString& text) {
    if (text.isEmpty()) return 0.0;
    bool ok = false;
    const double v = parseDouble(text.substring(0, text.length() - 1), &ok);
    return ok ? v * 0.01 : 0.0;
}

// ---- Width and height ----
//
//   "balanced"        kind 1       "full-simple"   kind 4
//   "compact"         kind 2       "120"           kind 5 (x layout scale)
//   "compact 50%"     kind 3       "40%"           kind 6
//
// Full-simple and compact percentages move an inline view to "top" (width)
// or "left" (height) first. A view placed by "match" ignores both
// attributes. An error leaves the size kind and program as they were.

CError* CViewBasePlacement::leaveInline(const char* placement) {
    if (!getAttrStr("placement").equals("inline")) return nullptr;
    TRV_CHECK_CTX(setAttribute(CString("placement"), CString(placement), true), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::setSizeFromText(const CAttrValue& value, bool width) {
    if (!mArea || mArea->placement() == CViewArea::kPlaceMatch) return nullptr;
    const CString& text = value.getText();
    const char* const ownPlacement = width ? "top" : "left";
    if (text.isEmpty()) {
        return width ? TRV_ERROR_CTX(getFullName(), "@trvstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.")
                     : TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
    }
    const char32_t first = text.charAt(0);
    if (first == 'b' || first == 'f' || first == 'c') {
        if (first == 'b' && text.equals("balanced")) {
            if (width) mArea->setWidthBalanced();
            else mArea->setHeightBalanced();
            return nullptr;
        }
        if (first == 'f' && text.equals("full-simple")) {
            TRV_CHECK_CTX(leaveInline(ownPlacement), getFullName());
            if (width) mArea->setWidthFullSimple();
            else mArea->setHeightFullSimple();
            return nullptr;
        }
        if (first == 'c' && text.equals("compact")) {
            if (width) mArea->setWidthCompact();
            else mArea->setHeightCompact();
            return nullptr;
        }
        if (first == 'c' && CSystem::matchWildcard(text, "compact *%")) {
            TRV_CHECK_CTX(leaveInline(ownPlacement), getFullName());
            CStringArray pieces;
            CString::split(text, pieces, ' ', false, true);
            if (pieces.count() != 2) {
                return width ? TRV_ERROR_CTX(getFullName(),
                                             "@trvstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact "
                                             "width syntax '%1'.",
                                             text)
                             : TRV_ERROR_CTX(getFullName(),
                                             "@trvstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact "
                                             "height syntax '%1'.",
                                             text);
            }
            const double f = parsePercent(*pieces.at(1));
            if (width) mArea->setWidthCompactPercent(f);
            else mArea->setHeightCompactPercent(f);
            return nullptr;
        }
        return width ? TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", text)
                     : TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CViewBasePlacement_attrHeight_BadHeight Invalid height syntax '%1'.",
                                     text);
    }
    if (CSystem::matchWildcard(text, "*%")) {
        if (width) mArea->setWidthPercent(parsePercent(text));
        else mArea->setHeightPercent(parsePercent(text));
        return nullptr;
    }
    const double v = scaledNumber(text);
    if (width) mArea->setWidth(v);
    else mArea->setHeight(v);
    return nullptr;
}

CError* CViewBasePlacement::attrWidth(const CAttrValue& value) { return setSizeFromText(value, true); }
CError* CViewBasePlacement::attrHeight(const CAttrValue& value) { return setSizeFromText(value, false); }

// ---- Borders ----
//
// Tokens separated by blanks; each is side letters (l t r b, either case)
// and "*" (add instead of set) in any order, then a number of digits, "-"
// and "." with an optional leading "+". A token without side letters sets
// all four sides: '4 l10', 'lr8 tb2', '6 *t2'.

void CViewBasePlacement::parseBorder(const CViewBasePlacement* view, const CString& text, double& left, double& top,
                                     double& right, double& bottom, bool rounded, bool scaled) {
    left = top = right = bottom = 0.0;
    CStringArray tokens;
    CString::split(text, tokens, ' ', true, true);
    for (int i = 0; i < tokens.count(); ++i) {
        const CString& token = *tokens.at(i);
        bool sides[4] = {false, false, false, false};  // left, top, right, bottom
        bool add = false;
        int at = 0;
        for (; at < token.length(); ++at) {
            const char32_t c = token.charAt(at);
            if (c == 'l' || c == 'L') sides[0] = true;
            else if (c == 't' || c == 'T') sides[1] = true;
            else if (c == 'r' || c == 'R') sides[2] = true;
            else if (c == 'b' || c == 'B') sides[3] = true;
            else if (c == '*') add = true;
            else break;
        }
        if (at < token.length() && token.charAt(at) == '+') ++at;
        if (at == token.length()) continue;  // only prefix characters
        const CString number = token.substring(at);
        for (int k = 0; k < number.length(); ++k) {
            const char32_t c = number.charAt(k);
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') continue;
            CString narrow;
            CString::toNarrow(narrow, text);
            logFormat(view ? view->getFullName() : CString::emptyString, "Invalid border syntax: '%s' (2)",
                      narrow.cText());
            return;
        }
        bool ok = false;
        double v = parseDouble(number, &ok);
        if (!ok) v = 0.0;
        if (!sides[0] && !sides[1] && !sides[2] && !sides[3]) sides[0] = sides[1] = sides[2] = sides[3] = true;
        if (scaled) v *= view ? view->layoutScale() : 1.0;
        if (rounded) v = CViewAreaSolver::roundHalfAway(v);
        double* const outputs[4] = {&left, &top, &right, &bottom};
        for (int s = 0; s < 4; ++s) {
            if (!sides[s]) continue;
            if (add) *outputs[s] += v;
            else *outputs[s] = v;
        }
    }
}
