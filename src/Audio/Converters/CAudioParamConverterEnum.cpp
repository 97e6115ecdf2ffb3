/*
 * Converts between whole-number parameter values and state names. attrStateNames fills the
 * parallel name and short-name lists from configuration. findStateIndex maps a text to a state
 * position, which textToValue offsets by the range's rounded lower end and then clamps.
 * valueToText reverses this: the value's offset from that lower end picks an entry in the
 * converter's list, else in the description's.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterEnum)
    TRV_BIND_ATTR("is-boolean", attrIsBoolean);
    TRV_BIND_ATTR("state-names", attrStateNames);
TRV_CLASS_INFO_END

namespace {

// Index of the first entry whose lower-cased form equals key, or -1.
int findLowered(const CStringArray& names, const CString& key) {
    for (int k = 0; k < names.count(); ++k)
        if (names[k].toLower() == key) return k;
    return -1;
}

}  // namespace

CError* CAudioParamConverterEnum::attrIsBoolean(const CAttrValue& value) {
    isBoolean = value.getBool();
    return nullptr;
}

CError* CAudioParamConverterEnum::attrStateNames(const CAttrValue& value) {
    CString::split(value.getText(), stateNames, U';', true, true);
    // stateShortNames is rebuilt with exactly one entry per state name, so both lists keep the
    // same count: "Frequency|Freq" keeps "Frequency" with short "Freq", and a bare "Frequency"
    // gets the short "Frequen".
    stateShortNames.clear();
    CStringArray parts;
    for (int k = 0; k < stateNames.count(); ++k) {
        CString::split(stateNames[k], parts, U'|', true, true);
        if (parts.count() >= 2) {
            stateNames[k] = parts[0];
            stateShortNames.addCopy(parts[1].substring(0, 7));
        } else {
            stateShortNames.addCopy(stateNames[k].substring(0, 7));
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::findStateIndex(const CString& text, const CAudioParamInfo& info, std::int32_t base,
                                              std::int32_t* index) const {
    const CString key = text.trimmed().toLower();
    // The boolean words give the absolute indices 0 and 1, not indices counted from base.
    if (isBoolean) {
        if (key == "false" || key == "0") {
            *index = 0;
            return true;
        }
        if (key == "true" || key == "1") {
            *index = 1;
            return true;
        }
    }
    int k = findLowered(stateNames, key);
    if (k < 0) k = findLowered(info.stateNames, key);
    // Short names hold at most 7 characters, so only the key's first 7 are compared: "frequency"
    // matches the short "frequen".
    if (k < 0) {
        const CString key7 = key.substring(0, 7);
        k = findLowered(stateShortNames, key7);
        if (k < 0) k = findLowered(info.stateShortNames, key7);
    }
    if (k < 0) return false;
    *index = base + k;
    return true;
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                             bool* ok) const {
    const std::int32_t base = roundToInt32(minOf(info, i));
    bool parsed = false;
    // An integer text is the value itself, while a state name counts from base: with lo = 2 and
    // states "Off;Low;High", both "3" and "low" give 3.
    std::int32_t v = text.toInt(base, &parsed);
    if (!parsed) parsed = findStateIndex(text, info, base, &v);
    if (ok) *ok = parsed;
    return clamp(info, i, static_cast<double>(v));
}

double CAudioParamConverterEnum::textToValueUnclamped(const CAudioParamInfo& info, std::int32_t,
                                                      const CString& text, bool* ok) const {
    bool parsed = false;
    // Positions count from 0 here, not from the range's lower end, and a text that matches nothing
    // yields 0.
    std::int32_t v = text.toInt(0, &parsed);
    if (!parsed) {
        parsed = findStateIndex(text, info, 0, &v);
        if (!parsed) v = 0;
    }
    if (ok) *ok = parsed;
    return static_cast<double>(v);
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const std::int32_t r = roundToInt32(value);
    if (stateNames.isEmpty() && info.stateNames.isEmpty()) return CString::fromInt(r);

    // The subtraction is done in 64 bits so the difference of two 32-bit values cannot overflow;
    // with lo = 2, the value 3 gives k = 1, "Low".
    const std::int64_t k = std::int64_t(r) - roundToInt32(minOf(info, i));
    const CStringArray* names = nullptr;
    const CStringArray* shortNames = nullptr;
    // The converter's list wins only where it covers k: if it has 2 names and the description has
    // 4, k = 3 takes the description's entry.
    if (k >= 0 && k < stateNames.count()) {
        names = &stateNames;
        shortNames = &stateShortNames;
    } else if (k >= 0 && k < info.stateNames.count()) {
        names = &info.stateNames;
        shortNames = &info.stateShortNames;
    }
    if (!names) return CString(form == kFormShort ? "Rsv" : "Reserve");

    const int index = static_cast<int>(k);
    const CString& shortName = index < shortNames->count() ? (*shortNames)[index] : CString::emptyString;
    // The host form gives the whole short name, the short form its first 3 characters, and any
    // other form the full name.
    if (form == kFormHost) return shortName;
    if (form == kFormShort) return shortName.substring(0, 3);
    return (*names)[index];
}
