/*
 * Connects editor views to one audio parameter through an audio interface client. It subscribes by
 * the "param" attribute, keeps the parameter's description and a local copy of its values, and
 * converts between plain, normalised, display and text forms. It also sends edits and resets back
 * with undo bookkeeping. Data comes in through onParamInfo, which sets the storage layout, and
 * onParamValues, which stores a block and fires "param-change". Edits go out through sendChange,
 * which also applies the block locally at once. Until a description arrives, readers return
 * neutral values and writers do nothing. mUndoId holds an open undo transaction from beginUndo
 * until submitUndo or setUndoId.
 */
#include "UI/CParamBridge.h"

#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Other/CParamInterface.h"

TRV_CLASS_INFO_BEGIN(CParamBridge)
    TRV_BIND_ATTR("param", attrParam);
    TRV_BIND_EVENT_ARGS("reset", onReset);
TRV_CLASS_INFO_END

CParamBridge::~CParamBridge() { delete mInfo; }

CError* CParamBridge::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    return nullptr;
}

void CParamBridge::releaseLinks() {
    // The subscription and any open undo entry are withdrawn only while the client still resolves.
    // The ids are reset either way before the base releases its links.
    if (CAudioInterfaceClient* c = mInterfaceClient.resolve()) {
        if (mListenId != -1) c->unlistenParam(mListenId);
        if (mUndoId != kNoUndo) c->removeUndoData(std::uint32_t(mUndoId));
    }
    mListenId = -1;
    mUndoId = kNoUndo;
    CObject::releaseLinks();
}

void CParamBridge::dropInfo() {
    delete mInfo;
    mInfo = nullptr;
    // Clearing the storage with the description makes the readers report zero values until new
    // information arrives.
    mStorage.clear();
}

// ---------------------------------------------------------------------------
// Subscription
// ---------------------------------------------------------------------------

CError* CParamBridge::attrParam(const CAttrValue& value) {
    CAudioInterfaceClient* c = getInterfaceClient();
    // A previous subscription is dropped together with its description before a new name is
    // listened to. An empty name or a missing client leaves mListenId at -1.
    if (mListenId != -1) {
        if (c) c->unlistenParam(mListenId);
        mListenId = -1;
        dropInfo();
    }
    const CString& name = value.getText();
    if (!name.isEmpty() && c) mListenId = c->listenParam(name, this);
    return nullptr;
}

CError* CParamBridge::onParamInfo(CInputStream& reader) {
    std::uint32_t hasDescription = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &hasDescription), getFullName());
    // A zero word means the parameter has no description, so the bridge empties.
    if (hasDescription == 0) {
        dropInfo();
        return nullptr;
    }
    // A read error returns with context before the storage layout is touched.
    TRV_CHECK_CTX(CAudioParamInfo::readNew(mInfo, reader), getFullName());
    // The storage keeps the description's layout, so that no reader ever
    // walks values of another element size.
    if (!mStorage.isFormatted() || mStorage.getFormat() != mInfo->getFormat()) mStorage.setFormat(mInfo->getFormat());
    return nullptr;
}

void CParamBridge::onParamValues(const CAudioParamValueBlock& block) {
    // A block whose format differs from the description's is ignored, and so is every block while
    // there is no description.
    if (!mInfo || block.format != mInfo->getFormat()) return;
    mStorage.applyValues(block);
    CAttrMap args;
    // The args mirror the block. For example, group 1 with first 4 and count 2 gives group 1,
    // element-offset 4, element-count 2.
    args.getOrCreate("group")->value.setInt(block.group);
    args.getOrCreate("element-offset")->value.setInt(block.first);
    args.getOrCreate("element-count")->value.setInt(block.count);
    args.getOrCreate("is-replacing")->value.setInt(block.resize ? 1 : 0);
    CError::logAndDestroy(fireEvent(CString("param-change"), args, false));
}

CError* CParamBridge::onReset(CAttrMap& args) {
    if (!mInfo) return nullptr;
    bool ok = false;
    // "undo-id" arrives as text; text that does not parse as a number becomes kNoUndo.
    std::int32_t undoId = args.getOrCreate("undo-id")->value.getText().toInt(kNoUndo, &ok);
    if (!ok) undoId = kNoUndo;
    resetToDefault(args.getOrCreate("group")->value.getInt(), args.getOrCreate("element")->value.getInt(), undoId,
                   args.getOrCreate("do-create-undo")->value.getBool(),
                   args.getOrCreate("use-first-element")->value.getBool());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

std::int32_t CParamBridge::getValueCount() const { return mInfo ? mStorage.getFormat().elementSize : 0; }

const CAudioParamConverter* CParamBridge::getConverter(std::int32_t component) const {
    // The component must lie within both the element size and the converter list. Otherwise the
    // result is null, and the converter-based readers below return their neutral value.
    if (!mInfo || component < 0 || component >= mInfo->elementSize || component >= mInfo->converters.count())
        return nullptr;
    return mInfo->converters[component];
}

std::int32_t CParamBridge::effectiveGroup(std::int32_t group) const {
    // A single-group parameter maps every group to 0; for example group 3 reads group 0. Otherwise
    // a negative group stays negative, which callers reject. Without a description, the storage
    // format's flag decides.
    const bool single = mInfo ? mInfo->isSingleGroup : mStorage.getFormat().isSingleGroup;
    return single ? 0 : group;
}

std::int32_t CParamBridge::getElementCount(std::int32_t group) const {
    return mStorage.getElementCount(effectiveGroup(group));
}

const double* CParamBridge::elementSource(std::int32_t group, std::int32_t element) const {
    const std::int32_t g = effectiveGroup(group);
    const std::int32_t n = mStorage.getFormat().elementSize;
    if (g >= 0 && element >= 0 && mStorage.isFormatted() && element < mStorage.getElementCount(g)) {
        // Element e of group g starts at offset e * n. For example, with n = 2, element 3 starts
        // at values + 6.
        if (const double* values = mStorage.getGroupValues(g)) return values + std::size_t(element) * std::size_t(n);
    }
    // Element 0's defaults for an element outside them, a negative one too.
    return mStorage.getDefElement(element);
}

void CParamBridge::copyElement(std::int32_t group, std::int32_t element, double* out) const {
    const std::int32_t n = getValueCount();
    const double* source = elementSource(group, element);
    // Exactly getValueCount values are written, so out must hold that many. A null source writes
    // zeros.
    for (std::int32_t k = 0; k < n; ++k) out[k] = source ? source[k] : 0.0;
}

std::int32_t CParamBridge::getValue(std::int32_t group, std::int32_t element, double* out,
                                    std::int32_t capacity) const {
    const std::int32_t n = getValueCount();
    const double* source = elementSource(group, element);
    // All capacity slots are written, with slots past n padded with 0.0. n is returned so the
    // caller can tell when capacity was short; for example, n = 3 and capacity 2 fill two slots
    // and return 3.
    for (std::int32_t k = 0; k < capacity; ++k) out[k] = source && k < n ? source[k] : 0.0;
    return n;
}

std::int32_t CParamBridge::getNormalizedValue(std::int32_t group, std::int32_t element, double* out,
                                              std::int32_t capacity) const {
    // Only the first min(capacity, n) slots are converted; padding stays 0.0.
    const std::int32_t n = getValue(group, element, out, capacity);
    // Values and ranges come from the link: whatever they are, the editor
    // sees normalised values within 0..1.
    for (std::int32_t k = 0; k < capacity && k < n; ++k)
        out[k] = CUIParamValue::clampUnit(valueToNormalized(k, out[k]));
    return n;
}

void CParamBridge::getValueText(std::int32_t group, std::int32_t element, std::int32_t component, CString& out,
                                std::int32_t textMode) const {
    out = CString::emptyString;
    const CAudioParamConverter* converter = getConverter(component);
    // out stays empty without a converter or for a component beyond the value count.
    if (!converter || component >= getValueCount()) return;
    const double* source = elementSource(group, element);
    const double value = source ? source[component] : 0.0;
    out = converter->valueToText(*mInfo, component, &mStorage.getData(), textMode, value);
}

bool CParamBridge::rawDataId(double value, std::int32_t* id) {
    if (!std::isfinite(value)) return false;
    // Values name raw blocks by id after rounding half away from zero. For example, 2.5 gives id
    // 3, while 0.4 rounds to 0 and is refused. NaN and infinity are refused too.
    const double rounded = CAudioParamConverter::roundHalfAway(value);
    if (rounded < 1.0 || rounded > 2147483647.0) return false;
    *id = std::int32_t(rounded);
    return true;
}

const CByteBuffer& CParamBridge::getRawData(std::int32_t group, std::int32_t element,
                                            std::int32_t component) const {
    if (component < 0 || component >= getValueCount()) return CAudioParamData::emptyRaw;
    const double* source = elementSource(group, element);
    std::int32_t id = 0;
    // A missing element, or a value that is not a valid id, gives the shared empty buffer.
    if (!source || !rawDataId(source[0], &id)) return CAudioParamData::emptyRaw;
    return mStorage.getData().getRaw(id);
}

double CParamBridge::normalizedToValue(std::int32_t component, double value) const {
    const CAudioParamConverter* converter = getConverter(component);
    // This and the three conversions below return 0.0 when the component has no converter.
    return converter ? converter->normalizedToValue(*mInfo, component, value) : 0.0;
}

double CParamBridge::valueToNormalized(std::int32_t component, double value) const {
    const CAudioParamConverter* converter = getConverter(component);
    return converter ? converter->valueToNormalized(*mInfo, component, value) : 0.0;
}

double CParamBridge::normalizedToDisplay(std::int32_t component, double value) const {
    const CAudioParamConverter* converter = getConverter(component);
    return converter ? converter->normalizedToDisplay(*mInfo, component, value) : 0.0;
}

double CParamBridge::displayToNormalized(std::int32_t component, double value) const {
    const CAudioParamConverter* converter = getConverter(component);
    return converter ? converter->displayToNormalized(*mInfo, component, value) : 0.0;
}

CString CParamBridge::normalizedToText(std::int32_t component, std::int32_t textMode, double value) const {
    // The normalised value is converted to a plain value first, then formatted like valueToText.
    return valueToText(component, textMode, normalizedToValue(component, value));
}

CString CParamBridge::valueToText(std::int32_t component, std::int32_t textMode, double value) const {
    const CAudioParamConverter* converter = getConverter(component);
    if (!converter) return CString();
    // A negative text mode is passed on as 0.
    return converter->valueToText(*mInfo, component, &mStorage.getData(), textMode < 0 ? 0 : textMode, value);
}

double CParamBridge::textToValue(const CString& text, std::int32_t component) const {
    const CAudioParamConverter* converter = getConverter(component);
    return converter ? converter->textToValue(*mInfo, component, text, nullptr) : 0.0;
}

double CParamBridge::getDefaultValue(std::int32_t element, std::int32_t component) const {
    if (!getConverter(component)) return 0.0;
    // Defaults come per element from storage; an element without its own defaults uses element
    // 0's, as elementSource does.
    const double* defaults = mStorage.getDefElement(element);
    return defaults && component < getValueCount() ? defaults[component] : 0.0;
}

double CParamBridge::getDefaultNormalizedValue(std::int32_t element, std::int32_t component) const {
    // Without a description the neutral default is the midpoint 0.5.
    if (!mInfo) return 0.5;
    return valueToNormalized(component, getDefaultValue(element, component));
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

double CParamBridge::clampToRange(std::int32_t component, double value) const {
    // A component without both bounds passes through unchanged.
    if (component >= mInfo->minValues.count() || component >= mInfo->maxValues.count()) return value;
    const double a = mInfo->minValues[component];
    const double b = mInfo->maxValues[component];
    // The bounds are ordered, so a reversed pair still clamps. For example, min 10 and max 0 give
    // the range 0..10, and 12 becomes 10.
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    // Not a number goes to the lower end: the audio side never gets one.
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

void CParamBridge::sendChange(std::int32_t group, std::int32_t first, std::int32_t count, const double* values,
                              bool replacing) {
    if (!mInfo) return;
    const std::int32_t g = effectiveGroup(group);
    // Negative groups, first elements and counts are refused before anything is marked changed.
    if (g < 0 || first < 0 || count < 0) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    // The flag is set before sending, so the open undo transaction is known to have edits.
    mIsChanged = true;

    const std::int32_t n = getValueCount();
    const std::int32_t have = mStorage.getElementCount(g);
    // first is clamped to the group's current count. For example, with have 3, first 5 and count
    // 2: start is 3 and fill is 2. The block then covers elements 3 to 6, where 3 and 4 are
    // defaults and 5 and 6 are the given values.
    const std::int32_t start = first > have ? have : first;
    const std::int32_t fill = first - start;
    CArray<double> buffer;
    // The buffer holds (fill + count) * n doubles; in the example above that is 4 * n.
    buffer.setCount((fill + count) * n);
    double* out = buffer.data();
    // The gap up to the first element holds default elements (each its own
    // when it has them, else element 0's).
    for (std::int32_t e = 0; e < fill; ++e, out += n) {
        const double* defaults = mStorage.getDefElement(start + e);
        for (std::int32_t k = 0; k < n; ++k) out[k] = defaults ? defaults[k] : 0.0;
    }
    for (std::int32_t e = 0; e < count; ++e, out += n)
        for (std::int32_t k = 0; k < n; ++k) out[k] = clampToRange(k, values[e * n + k]);

    CAudioParamValueBlock block;
    block.group = g;
    block.first = start;
    block.count = fill + count;
    block.resize = replacing;
    block.source = this;
    block.format = mStorage.getFormat();
    block.values = buffer.data();
    block.data = &mStorage.getData();
    // The change is tagged with the open transaction's id, or kNoUndo when none is open.
    c->changeParam(mListenId, block, std::uint32_t(mUndoId));
    // Views never wait for the audio side.
    onParamValues(block);
    // The connector's base data is pulled after the local update; an error is logged.
    if (CParamInterfaceClientConnector* connector = c->getClientConnector()) CError::logAndDestroy(connector->pullBaseData());
}

void CParamBridge::setNormalizedValue(std::int32_t group, std::int32_t element, const CUIParamValue& value) {
    // A single element with flags 0, so it never replaces the group.
    setNormalizedValues(group, element, 1, &value, 0);
}

void CParamBridge::setNormalizedValues(std::int32_t group, std::int32_t first, std::int32_t count,
                                       const CUIParamValue* values, std::uint8_t flags) {
    if (!mInfo || first < 0 || count < 0) return;
    const std::int32_t n = getValueCount();
    CArray<double> plain;
    plain.setCount(count * n);
    for (std::int32_t e = 0; e < count; ++e) {
        double* out = plain.data() + std::size_t(e) * std::size_t(n);
        // Components a CUIParamValue cannot hold keep the element's values.
        if (n > CUIParamValue::kComponents) copyElement(group, first + e, out);
        // Each normalised component is clamped to 0..1 before conversion; for example, 1.3
        // converts as 1.0.
        for (std::int32_t k = 0; k < n && k < CUIParamValue::kComponents; ++k)
            out[k] = normalizedToValue(k, CUIParamValue::clampUnit(values[e][k]));
    }
    // Bit 0 of flags selects a replacing block; no other bit is read here.
    sendChange(group, first, count, plain.data(), (flags & 1) != 0);
}

void CParamBridge::setValue(std::int32_t group, std::int32_t element, const double* values, std::int32_t count) {
    if (!mInfo || element < 0) return;
    const std::int32_t n = getValueCount();
    CArray<double> plain;
    plain.setCount(n);
    // Missing components keep the element's current values. For example, with n = 3 and count 1,
    // component 0 is replaced and components 1 and 2 are copied.
    if (count < n) copyElement(group, element, plain.data());
    for (std::int32_t k = 0; k < n && k < count; ++k) plain[k] = values[k];
    sendChange(group, element, 1, plain.data(), false);
}

bool CParamBridge::setValueText(std::int32_t group, std::int32_t element, std::int32_t component,
                                const CString& text) {
    if (!mInfo || element < 0 || effectiveGroup(group) < 0 || component < 0 || component >= getValueCount())
        return false;
    double value = 0.0;
    // The storage's data type decides. A string goes into the data table and the component stores
    // its index. A float is parsed from the text. Any other type is refused.
    switch (mStorage.getFormat().dataType) {
        case CAudioParamFormat::kTypeString:
            value = double(mStorage.getData().addString(text));
            break;
        case CAudioParamFormat::kTypeFloat: {
            const CAudioParamConverter* converter = getConverter(component);
            bool ok = false;
            // The text may carry the unit the readout shows ("50 %").
            if (converter) value = converter->textToValue(*mInfo, component, converter->withoutUnit(text), &ok);
            // A parse failure, or no converter, returns false and sends nothing.
            if (!ok) return false;
            break;
        }
        default:
            return false;
    }
    CArray<double> plain;
    plain.setCount(getValueCount());
    // The rest of the element is kept, and only the one component is replaced.
    copyElement(group, element, plain.data());
    plain[component] = value;
    sendChange(group, element, 1, plain.data(), false);
    return true;
}

void CParamBridge::setRawData(std::int32_t group, std::int32_t element, std::int32_t component,
                              CByteBuffer& bytes) {
    // Only parameters of the raw data type take raw bytes.
    if (!mInfo || mStorage.getFormat().dataType != CAudioParamFormat::kTypeRaw) return;
    if (element < 0 || effectiveGroup(group) < 0 || component < 0 || component >= getValueCount()) return;
    CArray<double> plain;
    plain.setCount(getValueCount());
    copyElement(group, element, plain.data());
    // The bytes are moved into the data store, so the caller's buffer is consumed, and the
    // component stores the new id.
    plain[component] = double(mStorage.getData().addRaw(std::move(bytes)));
    sendChange(group, element, 1, plain.data(), false);
}

void CParamBridge::copyGroupValues(std::int32_t sourceGroup, std::int32_t targetGroup, std::int32_t undoId) {
    // A single-group parameter has no other group to copy into.
    if (!mInfo || mInfo->isSingleGroup || targetGroup < 0) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    mIsChanged = true;
    CAudioParamValueBlock block;
    block.group = targetGroup;
    block.first = 0;
    block.values = sourceGroup >= 0 ? mStorage.getGroupValues(sourceGroup) : nullptr;
    block.count = block.values ? mStorage.getElementCount(sourceGroup) : 0;
    // A negative or empty source sends a zero-element replacing block without values.
    if (block.count == 0) block.values = nullptr;
    block.resize = true;
    block.source = this;
    block.format = mStorage.getFormat();
    block.data = &mStorage.getData();
    // The caller's undo id is used here, not mUndoId. Unlike sendChange, the block is not applied
    // locally.
    c->changeParam(mListenId, block, std::uint32_t(undoId));
}

void CParamBridge::resetToDefault(std::int32_t group, std::int32_t element, std::int32_t undoId, bool createUndo,
                                  bool useFirstElement) {
    // Element and group -1 pass through to the client; lower values are refused.
    if (!mInfo || element < -1) return;
    // Group -1 is kept as is, not mapped to 0 for a single-group parameter.
    const std::int32_t g = group == -1 ? -1 : effectiveGroup(group);
    if (g < -1) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    mIsChanged = true;
    const std::uint32_t first = useFirstElement ? 1 : 0;
    // An undo id given by the caller, or a reset that wants no undo, is passed on as it stands.
    // Otherwise an open transaction takes the reset. Failing both, an undo entry of its own is
    // created and submitted at once.
    if (undoId != kNoUndo || !createUndo) {
        c->resetParam(mListenId, g, element, std::uint32_t(undoId), first);
        return;
    }
    if (mUndoId != kNoUndo) {
        c->resetParam(mListenId, g, element, std::uint32_t(mUndoId), first);
        return;
    }
    CString title = mInfo->visualName;
    // For example, a description named "Gain" reset in a group named "Left" gives the title "Gain
    // reset (Left)".
    if (g != -1 && !mInfo->isSingleGroup) {
        title += " reset (";
        title += c->getGroupName(g);
        title += ")";
    } else {
        title += " reset";
    }
    // Merging is off (second argument 0), as beginUndo passes it for a non-mergeable entry.
    const std::uint32_t own = c->createUndoData(title, 0, 0xFFFFFFFFu);
    c->resetParam(mListenId, g, element, own, first);
    c->submitUndoData(own, CString::emptyString);
}

// ---------------------------------------------------------------------------
// Undo transaction
// ---------------------------------------------------------------------------

CString CParamBridge::groupTitle(std::int32_t group, const CArray<std::int32_t>* groups) {
    CAudioInterfaceClient* c = getInterfaceClient();
    // Without a group list, the single group's name is the title. With one, the names are joined
    // with ", ", so groups {0, 2} give both names separated by a comma.
    if (!groups || groups->isEmpty()) return c->getGroupName(group);
    CString text;
    for (int i = 0; i < groups->count(); ++i) {
        if (i > 0) text += ", ";
        text += c->getGroupName((*groups)[i]);
    }
    return text;
}

void CParamBridge::beginUndo(std::int32_t group, bool mergeable, std::int32_t mergeKey,
                             const CArray<std::int32_t>* groups, bool noUndo) {
    if (!mInfo) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    // No transaction is opened and any open one stays open; only the changed flag is cleared.
    if (noUndo) {
        mIsChanged = false;
        return;
    }
    // A transaction still open is removed, not submitted, before the new one is created.
    if (mUndoId != kNoUndo) c->removeUndoData(std::uint32_t(mUndoId));
    CString title = mInfo->visualName;
    if (mInfo->isSingleGroup) {
        title += " change";
    } else {
        title += " change (";
        title += groupTitle(group, groups);
        title += ")";
    }
    mUndoId = std::int32_t(c->createUndoData(title, mergeable ? 1 : 0, std::uint32_t(mergeKey)));
    // Cleared so that mIsChanged shows whether any edit followed this begin.
    mIsChanged = false;
}

void CParamBridge::submitUndo() {
    // Without an open transaction nothing happens. Without a client, the transaction stays open.
    if (mUndoId == kNoUndo) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    c->submitUndoData(std::uint32_t(mUndoId), CString::emptyString);
    mUndoId = kNoUndo;
}

void CParamBridge::setUndoId(std::int32_t undoId) {
    if (undoId == mUndoId) return;
    // kNoUndo only forgets the current transaction and does not remove it from the client.
    if (undoId == kNoUndo) {
        mUndoId = kNoUndo;
        return;
    }
    if (!mInfo) return;
    CAudioInterfaceClient* c = getInterfaceClient();
    if (!c) return;
    // Taking another id removes the transaction this bridge had open. Without a description or a
    // client, the new id is not taken.
    if (mUndoId != kNoUndo) c->removeUndoData(std::uint32_t(mUndoId));
    mUndoId = undoId;
    mIsChanged = false;
}
