/*
 * Reads a bypass state's attributes once in init, after the base init succeeds: the id, the
 * required param, then for each of the two conditions either a range text that must parse or a
 * plain compared value, and last and-param and is-inverted. The first failure returns an error
 * carrying the object's full name, and the attributes after it stay unread.
 */
#include "Audio/CAudioProcessBypassStateDef.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessBypassStateDef)
TRV_CLASS_INFO_END

CError* CAudioProcessBypassStateDef::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    id = getAttrInt("id");
    param = getAttrStr("param");
    if (param.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");

    const CString& rangeText = getAttrStr("range");
    if (!rangeText.isEmpty()) {
        // When a range is given, value is left at 0 and is never read; the range's set flag makes
        // the test use the range instead.
        if (!range.parse(rangeText))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value "
                                 "'%1' specified.",
                                 rangeText);
    } else {
        value = getAttrDouble("value");
    }

    const CString& andRangeText = getAttrStr("and-range");
    if (!andRangeText.isEmpty()) {
        if (!andRange.parse(andRangeText))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' "
                                 "attribute value '%1' specified.",
                                 andRangeText);
    } else {
        andValue = getAttrDouble("and-value");
    }

    // and-param is read after and-range and and-value, so a second condition with an empty
    // and-param is parsed but never tested.
    andParam = getAttrStr("and-param");
    isInverted = getAttrBool("is-inverted");
    return nullptr;
}
