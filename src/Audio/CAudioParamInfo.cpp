/*
 * Builds, stores and queries a parameter description. The file-local helpers write flags as u32
 * words and doubles as one-element arrays. save and load use them to move the description field by
 * field in one fixed order: the per-component converter names with their ranges, the state and
 * switch lists, and finally the default storage. parseConverterNames resolves converter names in
 * the shared object tree. parseMinMaxValues and parseStateNames fill ranges and state lists from
 * attribute text or an application-data item. The two match methods compare a text or a value with
 * the first switch.
 */
#include "Audio/CAudioParamInfo.h"

#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"

namespace {

CError* writeBool(COutputStream& stream, bool value) { return CAudioStreamIO::writeU32(stream, value ? 1u : 0u); }

CError* readBool(CInputStream& stream, bool* value) {
    std::uint32_t word = 0;
    if (CError* error = CAudioStreamIO::readU32(stream, &word)) return error;
    *value = word != 0;
    return nullptr;
}

CError* writeF64(COutputStream& stream, double value) { return CAudioStreamIO::writeF64Array(stream, &value, 1); }

CError* readF64(CInputStream& stream, double* value) { return CAudioStreamIO::readF64Array(stream, value, 1); }

// The bytes of a state-list item of application data ("alst" chunk): the
// global store's ("@/name") or the product store's ("@name"); empty when the
// item does not exist or the store is not installed.
void readStateListItem(bool globalStore, const CString& itemName, CByteBuffer& out) {
    out.clear();
    CAppData* store = globalStore ? CAppData::globalStore() : CAppData::localStore();
    // Only an existing store fills out; otherwise it stays empty from the clear above.
    if (store) store->read(itemName, out, CAppData::kChunkList, false);
}

}  // namespace

CAudioParamFormat CAudioParamInfo::getFormat() const {
    CAudioParamFormat format;
    format.elementSize = elementSize;
    format.dataType = dataType;
    format.isSingleGroup = isSingleGroup;
    format.isSingleElement = isSingleElement;
    return format;
}

CError* CAudioParamInfo::save(COutputStream& stream) const {
    // The version word comes first so load can refuse a record of another layout before reading
    // any field.
    TRV_CHECK(CAudioStreamIO::writeU32(stream, kVersion));
    TRV_CHECK(writeBool(stream, isGlobal));
    TRV_CHECK(writeBool(stream, isStorable));
    TRV_CHECK(writeBool(stream, isPersistent));
    TRV_CHECK(stream.writeString(visualName));
    TRV_CHECK(stream.writeString(name));
    TRV_CHECK(stream.writeString(registryPath));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, elementSize));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, dataType));
    TRV_CHECK(writeBool(stream, isSingleGroup));
    TRV_CHECK(writeBool(stream, isSingleElement));
    // A description built in full has elementSize entries in each list; a
    // missing entry is written as the empty name or 0.0.
    for (std::int32_t i = 0; i < elementSize; ++i) {
        TRV_CHECK(stream.writeString(i < converterNames.count() ? converterNames[i] : CString::emptyString));
        TRV_CHECK(writeF64(stream, i < minValues.count() ? minValues[i] : 0.0));
        TRV_CHECK(writeF64(stream, i < maxValues.count() ? maxValues[i] : 0.0));
    }
    // Each state and switch entry is written as a pair; a missing short name or switch name goes
    // out empty, so load always finds two fields per entry.
    TRV_CHECK(CAudioStreamIO::writeI32(stream, stateNames.count()));
    for (int k = 0; k < stateNames.count(); ++k) {
        TRV_CHECK(stream.writeString(stateNames[k]));
        TRV_CHECK(stream.writeString(k < stateShortNames.count() ? stateShortNames[k] : CString::emptyString));
    }
    TRV_CHECK(CAudioStreamIO::writeI32(stream, switchValues.count()));
    for (int k = 0; k < switchValues.count(); ++k) {
        TRV_CHECK(writeF64(stream, switchValues[k]));
        TRV_CHECK(stream.writeString(k < switchNames.count() ? switchNames[k] : CString::emptyString));
    }
    TRV_CHECK(defaults.save(stream, -1));
    return nullptr;
}

CError* CAudioParamInfo::load(CInputStream& stream) {
    std::uint32_t version = 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &version));
    // Only the exact version is accepted; a record of any other version is refused, not converted.
    if (version != kVersion)
        return TRV_ERROR("@trvstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         CString::fromInt64(std::int64_t(version)));
    TRV_CHECK(readBool(stream, &isGlobal));
    TRV_CHECK(readBool(stream, &isStorable));
    TRV_CHECK(readBool(stream, &isPersistent));
    TRV_CHECK(stream.readString(visualName));
    TRV_CHECK(stream.readString(name));
    TRV_CHECK(stream.readString(registryPath));
    // The elementSize read here drives the per-component loop below.
    TRV_CHECK(CAudioStreamIO::readI32(stream, &elementSize));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &dataType));
    TRV_CHECK(readBool(stream, &isSingleGroup));
    TRV_CHECK(readBool(stream, &isSingleElement));

    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (std::int32_t i = 0; i < elementSize; ++i) {
        CString converterName;
        double minimum = 0.0;
        double maximum = 0.0;
        TRV_CHECK(stream.readString(converterName));
        converterNames.addCopy(converterName);
        TRV_CHECK(readF64(stream, &minimum));
        minValues.add(minimum);
        TRV_CHECK(readF64(stream, &maximum));
        maxValues.add(maximum);
    }
    // Only converter names are stored; the converters are looked up again in the shared object
    // tree, so loading fails when a named converter is not found there.
    converters.clear();
    TRV_CHECK(parseConverterNames());

    stateNames.clear();
    stateShortNames.clear();
    std::int32_t stateCount = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &stateCount));
    for (std::int32_t k = 0; k < stateCount; ++k) {
        CString stateName;
        CString shortName;
        TRV_CHECK(stream.readString(stateName));
        stateNames.addCopy(stateName);
        TRV_CHECK(stream.readString(shortName));
        stateShortNames.addCopy(shortName);
    }

    switchValues.clear();
    switchNames.clear();
    std::int32_t switchCount = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &switchCount));
    for (std::int32_t k = 0; k < switchCount; ++k) {
        double value = 0.0;
        CString switchName;
        TRV_CHECK(readF64(stream, &value));
        switchValues.add(value);
        TRV_CHECK(stream.readString(switchName));
        switchNames.addCopy(switchName);
    }

    // The storage takes its format from the fields just read before loading, and defaults are
    // captured after, as parseDefValues does for a description built from attributes. A failure
    // anywhere leaves the fields read so far replaced.
    defaults.setFormat(getFormat());
    TRV_CHECK(defaults.load(stream));
    defaults.captureDefaults();
    return nullptr;
}

CError* CAudioParamInfo::readNew(CAudioParamInfo*& slot, CInputStream& stream) {
    // A null slot gets a new description; otherwise the existing one is loaded over.
    if (!slot) slot = new CAudioParamInfo();
    if (CError* error = slot->load(stream)) {
        // On failure the description is deleted, whether created here or passed in, and slot is
        // left null.
        delete slot;
        slot = nullptr;
        return TRV_FRAME(error);
    }
    return nullptr;
}

CError* CAudioParamInfo::parseConverterNames() {
    CObject* shared = CObject::getSharedObject();
    // The converter list is appended to, not replaced; load clears it first so a reload does not
    // double it.
    for (int k = 0; k < converterNames.count(); ++k) {
        const CString& path = converterNames[k];
        // An empty name or a missing shared object counts as not found, and the error names the
        // path.
        CObject* found = path.isEmpty() || !shared ? nullptr : shared->findObject(path);
        CAudioParamConverter* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter)
            return TRV_ERROR("@trvstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter '%1' not found.",
                             path);
        converters.add(converter);
    }
    // More names than components pass; fewer converters than elementSize fail here.
    if (converters.count() < elementSize)
        return TRV_ERROR("@trvstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters defined %1 (should be %2).",
                         CString::fromInt(converters.count()), CString::fromInt(elementSize));
    return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) {
    minValues.clear();
    maxValues.clear();
    // Item types get the fixed range 0 to kItemRangeMax per component and ignore the range texts.
    if (dataType != CAudioParamFormat::kTypeFloat) {
        for (std::int32_t i = 0; i < elementSize; ++i) {
            minValues.add(0.0);
            maxValues.add(kItemRangeMax);
        }
        return nullptr;
    }

    CStringArray pieces;
    // Range texts are blank-separated, one entry per component; entries beyond elementSize are
    // ignored.
    CString::split(minText, pieces, U' ', true, true);
    if (pieces.count() < elementSize)
        return TRV_ERROR("@trvstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined %1 (should be %2).",
                         CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    for (std::int32_t i = 0; i < elementSize; ++i)
        minValues.add(converters[i]->textToValueUnclamped(*this, i, pieces[i], nullptr));

    CString::split(maxText, pieces, U' ', true, true);
    if (pieces.count() < elementSize)
        return TRV_ERROR("@trvstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined %1 (should be %2).",
                         CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    for (std::int32_t i = 0; i < elementSize; ++i) {
        // Only equal bounds fail: min "0 0" with max "1 0" fails at element 1, while a minimum
        // above its maximum passes.
        maxValues.add(converters[i]->textToValueUnclamped(*this, i, pieces[i], nullptr));
        // Normalizing divides by this difference.
        if (maxValues[i] - minValues[i] == 0.0)
            return TRV_ERROR("@trvstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference detected in element %1.",
                             CString::fromInt(i));
    }
    return nullptr;
}

void CAudioParamInfo::addState(const CStringArray& parts, const CString& whole) {
    // With no parts, the whole entry text becomes the name and the short name is empty.
    if (parts.isEmpty()) {
        stateNames.addCopy(whole);
        stateShortNames.addCopy(CString::emptyString);
        return;
    }
    const CString stateName = parts[0].trimmed();
    // Without a second part the name doubles as the short name, which is cut to kShortNameLength
    // characters either way: "Low|Lo" gives name Low, short Lo.
    const CString shortName = parts.count() >= 2 ? parts[1].trimmed() : stateName;
    stateNames.addCopy(stateName);
    stateShortNames.addCopy(shortName.substring(0, kShortNameLength));
}

CError* CAudioParamInfo::parseStateNames(const CObject& owner, const CString& text) {
    // An empty text clears any states, leaving the parameter without state names.
    if (text.isEmpty()) {
        stateNames.clear();
        stateShortNames.clear();
        return nullptr;
    }
    // Inline form: states separated by ';', each "name|short", with both lists rebuilt from
    // scratch.
    if (text.charAt(0) != U'@') {
        CStringArray pieces;
        CString::split(text, pieces, U';', true, true);
        stateNames.clear();
        stateShortNames.clear();
        CStringArray parts;
        for (int k = 0; k < pieces.count(); ++k) {
            CString::split(pieces[k], parts, U'|', true, true);
            addState(parts, pieces[k]);
        }
        return nullptr;
    }

    // "@/item" names an item of the global store and "@item" one of the product store; the prefix
    // is cut off before the lookup.
    const bool globalStore = text.length() >= 2 && text.charAt(1) == U'/';
    CByteBuffer bytes;
    readStateListItem(globalStore, text.substring(globalStore ? 2 : 1), bytes);
    TRV_CHECK_CTX(parseStateList(owner, text, bytes), owner.getFullName());
    return nullptr;
}

CError* CAudioParamInfo::parseStateList(const CObject& owner, const CString& text, const CByteBuffer& bytes) {
    // A missing item or store arrives as an empty buffer and is reported with the reference text.
    if (bytes.isEmpty())
        return TRV_ERROR_CTX(owner.getFullName(),
                             "@trvstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.", text);
    CMemoryReader reader(bytes);
    std::uint32_t marker = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &marker), owner.getFullName());
    // A zero marker means the item holds no list; the states stay as they were and no error is
    // returned.
    if (marker == 0) return nullptr;
    CAudioPresetBank bank;
    TRV_CHECK_CTX(bank.load(reader), owner.getFullName());

    stateNames.clear();
    stateShortNames.clear();
    CStringArray parts;
    for (int k = 0; k < bank.presets.count(); ++k) {
        const CString& presetName = bank.presets[k].name;
        const int colon = presetName.findChar(U':');
        // Only the part after the first ':' of a preset name counts; it is split on ';' into name
        // and short name, so "Group:Bright;Br" gives state Bright, short Br.
        CString::split(colon >= 0 ? presetName.substring(colon + 1) : presetName, parts, U';', true, true);
        // When the split yields no parts, the state gets an empty name and an empty short name.
        addState(parts, CString::emptyString);
    }
    return nullptr;
}

bool CAudioParamInfo::matchSwitchName(const CString& text, double* value) const {
    // Only the first switch entry is matched, by exact text comparison.
    if (switchValues.isEmpty() || switchNames.isEmpty()) return false;
    if (text != switchNames[0]) return false;
    *value = switchValues[0];
    return true;
}

bool CAudioParamInfo::matchSwitchValue(double value, CString* text) const {
    if (switchValues.isEmpty()) return false;
    const double s = switchValues[0];
    const double d = value < s ? s - value : value - s;
    // The tolerance is 0.5% of the switch value or 0.005, whichever is larger. With switch 1000,
    // 1004 matches (d 4 < 5) and 1006 does not; with switch 0, only values within 0.005 match.
    if (!(d < s * 0.005 || d < 0.005)) return false;
    *text = switchNames.isEmpty() ? CString::emptyString : switchNames[0];
    return true;
}
