/*
 * Compiles a parameter definition's attributes into its description. init reads the element size
 * and data type and derives the flags. It then resolves one converter per component, parses
 * ranges, state names and switches, and last fills the default storage. parseDefValues walks the
 * def-values text, cutting a token at each ',', ';' or component blank. It hands each token to
 * parseDefValue, which converts it and writes it into the storage, adding the group or element
 * when it is the next one. Errors from init carry the definition's full name as context.
 */
#include "Audio/CAudioParamDef.h"

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CArray.h"
#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAudioParamDef)
TRV_CLASS_INFO_END

CError* CAudioParamDef::init() {
    // A failing base init ends this one before any attribute is read.
    TRV_CHECK_CTX(Super::init(), getFullName());

    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                             getAttrStr("element-size"));

    const CString& dataType = getAttrStr("data-type");
    // Only the exact texts "string" and "raw" pick item types; any other text gives floats.
    info.dataType = dataType == "string" ? CAudioParamFormat::kTypeString
                    : dataType == "raw"  ? CAudioParamFormat::kTypeRaw
                                         : CAudioParamFormat::kTypeFloat;
    // Item types hold one id per element, so an element size of 2 or more is refused for them.
    if (info.dataType != CAudioParamFormat::kTypeFloat && info.elementSize >= 2)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data specified.",
                             CString::fromInt(info.elementSize));

    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    // isStorable is settled before isGlobal, because isGlobal reads it.
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    info.isGlobal = info.isPersistent || info.isStorable ? true : getAttrBool("is-global");

    info.visualName = getAttrStr("visual-name");
    info.name = getFullName();
    info.registryPath = getAttrStr("param-registry");

    // Component 1 takes "converter" and components 2 to elementSize take "converter2",
    // "converter3" and so on; element size 3 reads converter, converter2 and converter3.
    info.converterNames.addCopy(getAttrStr("converter"));
    for (std::int32_t k = 2; k <= info.elementSize; ++k)
        info.converterNames.addCopy(getAttrStr(CString("converter") + CString::fromInt(k)));
    // Converters are resolved before the ranges because parseMinMaxValues converts the range texts
    // with converters[i]. Switches are read before the defaults because converting a default may
    // match a switch name.
    TRV_CHECK_CTX(info.parseConverterNames(), getFullName());
    TRV_CHECK_CTX(info.parseMinMaxValues(getAttrStr("min-values"), getAttrStr("max-values")), getFullName());
    TRV_CHECK_CTX(info.parseStateNames(*this, getAttrStr("state-names")), getFullName());
    readSwitches();
    TRV_CHECK_CTX(parseDefValues(info.defaults, getAttrStr("def-values"), info), getFullName());

    // A def-values text that yields no group leaves the description without defaults, which init
    // refuses.
    if (info.defaults.getGroupCount() == 0)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

void CAudioParamDef::readSwitches() {
    const CString& valuesText = getAttrStr("switch-values");
    // Without switch values there is no switch, and switch-names is not read.
    if (valuesText.isEmpty()) return;
    CStringArray pieces;
    CString::split(valuesText, pieces, U',', true, true);
    for (int k = 0; k < pieces.count(); ++k) {
        bool ok = false;
        const double value = parseDouble(pieces[k], &ok);
        // One unparsable entry discards the values parsed so far: "0,abc" leaves no switch at all
        // rather than a switch at 0.
        if (!ok) {
            // Not a number: the parameter simply has no switch.
            info.switchValues.clear();
            break;
        }
        info.switchValues.add(value);
    }
    if (info.switchValues.isEmpty()) return;
    // Names are padded with empty strings so every switch value has a name at its index; surplus
    // names stay.
    CString::split(getAttrStr("switch-names"), info.switchNames, U',', true, true);
    while (info.switchNames.count() < info.switchValues.count()) info.switchNames.addCopy(CString::emptyString);
}

CError* CAudioParamDef::parseDefValues(CAudioParamStorage& storage, const CString& text, const CAudioParamInfo& info) {
    // Called once, on the description's empty default storage.
    storage.setFormat(info.getFormat());
    const std::int32_t elementSize = info.elementSize;
    const int length = text.length();
    std::int32_t group = 0;
    std::int32_t element = 0;
    std::int32_t position = 0;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        // The end of the text ends the last token like a ';'.
        const bool atEnd = i == length;
        const char32_t c = atEnd ? U';' : text.charAt(i);
        // Blanks separate components only when an element has two or more; with one component a
        // blank stays inside the token, so text defaults may contain blanks.
        const bool blank = c == U' ' && elementSize >= 2;
        if (c != U',' && c != U';' && !blank) continue;

        if (!parseDefValue(storage, text.substring(start, i - start), group, element, position, info))
            return TRV_ERROR("@trvstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        // A ',' or ';' or the end closes an element, so each of its positions must have had a
        // token. With element size 2, "1,2 3" fails at the first ',' because only position 0 was
        // filled.
        if (!blank && position != elementSize - 1)
            return TRV_ERROR("@trvstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at pos %1.",
                             CString::fromInt(i));
        if (atEnd) {
            // Defaults are captured only after the whole text parsed; an error return skips this.
            storage.captureDefaults();
            return nullptr;
        }
        // Trace of "1 2,3 4;5 6" with size 2: the blank moves to position 1, the ',' to element 1
        // of group 0, and the ';' to element 0 of group 1, so 5 and 6 land in group 1.
        if (c == U',') {
            ++element;
            position = 0;
        } else if (blank) {
            ++position;
        } else {
            ++group;
            element = 0;
            position = 0;
        }
        start = i + 1;
    }
    return nullptr;
}

bool CAudioParamDef::parseDefValue(CAudioParamStorage& storage, const CString& token, std::int32_t g,
                                   std::int32_t e, std::int32_t k, const CAudioParamInfo& info) {
    const std::int32_t elementSize = info.elementSize;
    // A token past the element's last position fails.
    if (k >= elementSize) return false;
    // Group 9999 names the whole storage in a value block; no group beyond
    // 9998 exists.
    if (g >= CAudioParamStorage::kMaxGroupCount) return false;

    double value = 0.0;
    CAudioParamData item;
    if (info.dataType == CAudioParamFormat::kTypeString) {
        // The local store is fresh, so addString and addRaw return 1, and that id becomes the
        // element's value.
        value = item.addString(token);
    } else if (info.dataType == CAudioParamFormat::kTypeFloat) {
        bool ok = false;
        // Float tokens go through their component's converter; a token it cannot read fails the
        // whole parse.
        value = info.converters[k]->textToValue(info, k, token, &ok);
        if (!ok) return false;
    } else {
        value = item.addRaw();
    }

    // A group is added only when g is the next index; parseDefValues raises g by one per ';', so
    // it never skips ahead.
    if (g == storage.getGroupCount()) storage.setGroupCount(g + 1);
    if (storage.getElementCount(g) == e) {
        // A new element: written whole (its other positions 0.0 until their
        // tokens come); text and raw items are cloned into the storage.
        CArray<double> values;
        values.setCount(elementSize);
        for (std::int32_t j = 0; j < elementSize; ++j) values[j] = 0.0;
        values[k] = value;
        CAudioParamValueBlock block;
        block.group = g;
        block.first = e;
        block.count = 1;
        block.format = info.getFormat();
        block.values = values.data();
        block.data = &item;
        storage.applyValues(block);
        // The element counts as added only if the storage now holds exactly e + 1 elements in g.
        return storage.getElementCount(g) == e + 1;
    }
    double* values = storage.getGroupValues(g);
    if (!values || e >= storage.getElementCount(g)) return false;
    // Values lie element by element, so with element size 2, element 1 position 1 is index 3;
    // later positions of an existing element are written in place here.
    values[std::size_t(e) * std::size_t(elementSize) + std::size_t(k)] = value;
    return true;
}
