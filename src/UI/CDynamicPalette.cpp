/*
 * Owns the computed data of every dynamic colour by name and resolves colour names to ramps for
 * the views. init reads the data saved at detach from the local application-data store and
 * registers the palette's UI parameter; initChilds applies the user's stored values from that
 * parameter to the colour children and fills the list of editable colours. The user's values
 * travel as a versioned list of records, also convertible to tab-separated text. Each colour
 * change is written back to the parameter and outside parameter updates are reapplied; mApplying,
 * mStoring and mStoredUpdatePending keep these two directions from feeding into each other.
 */
#include "UI/CDynamicPalette.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CDynamicPalette)
TRV_CLASS_INFO_END

namespace {

// Name of the application-data item that holds the cached colour data.
const char kCacheItem[] = "ui-palette-cache";
// Name under which init registers the palette's UI parameter.
const char kParamName[] = ".ui-param-palette";

std::string narrow(const CString& text) {
    CByteBuffer bytes;
    text.toUtf8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// A clock reading earlier than the start gives 0 instead of a wrapped huge value.
double secondsSince(std::uint64_t startNs, std::uint64_t nowNs) {
    return nowNs >= startNs ? double(nowNs - startNs) * 1e-9 : 0.0;
}

// Sets a flag for its lifetime, whichever way the scope ends.
class FlagScope {
public:
    // Lets applyParamData and storeParam clear their flag even when a TRV_CHECK returns early.
    explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~FlagScope() { mFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& mFlag;
};

}  // namespace

CDynamicPalette::CDynamicPalette() = default;

CDynamicPalette::~CDynamicPalette() {
    // Each CDynamicColorData is owned here; ramp pointers handed out by getColor point into them
    // and must not be used after the palette is destroyed.
    for (auto& node : mColorData) delete node.value;
}

CString CDynamicPalette::toneToText(std::uint32_t tone) {
    // An unset tone becomes an empty string, which recordsToText writes as an empty field and
    // recordsFromText skips; 0xff8040 becomes "ff8040".
    if (tone == 0xFFFFFFFFu) return CString();
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned((tone >> 16) & 0xFF), unsigned((tone >> 8) & 0xFF),
                  unsigned(tone & 0xFF));
    return CString(text);
}

// ---- Lifecycle ----

CError* CDynamicPalette::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    const std::uint64_t start = CMonotonicClock::nowRaw();
    mCacheDirty = false;
    mApplying = false;
    // readCache returns no error on any path, so a missing or damaged cache never stops init.
    TRV_CHECK_CTX(readCache(), getFullName());
    mParamId = registerUIParam(CString(kParamName), true);
    const std::uint64_t now = CMonotonicClock::nowRaw();
    logFormat(getFullName(), "Dynamic palette init time 1: %.4f s @ %.4f s", secondsSince(start, now),
              secondsSince(CApplication::getStartTimeNs(), now));
    // Fallback returned by every lookup that finds no colour, data or ramp.
    mDefaultColor.setTone(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CError* CDynamicPalette::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    const std::uint64_t start = CMonotonicClock::nowRaw();
    // applyParamData is what enables each colour and computes its ramps, so it runs before the
    // colour list is built.
    TRV_CHECK_CTX(applyParam(), getFullName());
    TRV_CHECK_CTX(buildColorList(), getFullName());
    const std::uint64_t now = CMonotonicClock::nowRaw();
    logFormat(getFullName(), "Dynamic palette init time 2: %.4f s @ %.4f s", secondsSince(start, now),
              secondsSince(CApplication::getStartTimeNs(), now));
    return nullptr;
}

void CDynamicPalette::detachFromParent() {
    // Saves only when something marked the cache dirty, then detaches as usual.
    writeCache();
    CObject::detachFromParent();
}

// ---- Names and ramps ----

CDynamicColorData* CDynamicPalette::registerColor(const CString& name, std::int32_t gradientSize, bool hoverable) {
    // A name seen for the first time yields an empty slot. Existing data is kept, values included,
    // when its ramp count and hoverability match, so data read from the cache is reused and a
    // later update with equal values reports no change; otherwise fresh data at its defaults
    // replaces it.
    CDynamicColorData*& slot = mColorData[name];
    if (slot && slot->ramps.count() == gradientSize && (slot->hover != nullptr) == hoverable) return slot;
    CDynamicColorData* fresh = new CDynamicColorData(gradientSize, hoverable);
    delete slot;
    slot = fresh;
    return fresh;
}

void CDynamicPalette::addColorNames(CDynamicColor* color, const CString& name, const CString& hoverName) {
    mColorNames[name] = color;
    // A colour without a hover name is reachable only by its own name; a repeated name makes the
    // later colour win.
    if (!hoverName.isEmpty()) mHoverNames[hoverName] = color;
}

CColor* CDynamicPalette::withTable(CColor* ramp) {
    if (!ramp->table) {
        // Never built nor read: the placeholder grey.
        ramp->setLinear(CColor::kPlaceholderGrey, CColor::kPlaceholderGrey, CColor::kPlaceholderGrey);
        // Each of the kEntryCount entries is four bytes: grey in the first three, 255 in the
        // fourth.
        for (int i = 0; i < CColor::kEntryCount; ++i) {
            ramp->table[4 * i] = ramp->table[4 * i + 1] = ramp->table[4 * i + 2] = CColor::kPlaceholderGrey;
            ramp->table[4 * i + 3] = 255;
        }
    }
    return ramp;
}

namespace {

CDynamicColor* firstOwnColor(CDynamicColor* color) {
    while (color && color->copyParent) color = dynamic_cast<CDynamicColor*>(color->getParent());
    return color;
}

CColor* rampAt(CDynamicColorData* data, double position) {
    const int n = data->ramps.count();
    if (n == 0) return nullptr;
    // Position 0 picks the first ramp and 1 the last, rounded half away from zero. With 5 ramps,
    // 0.6 gives 2.4 and ramp 2, 0.625 gives 2.5 and ramp 3; results outside the array, such as 1.2
    // giving 5 or -0.2 giving -1, fall back to ramp 0.
    const double scaled = position * double(n - 1);
    const double rounded = scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);
    const int i = (rounded >= 0 && rounded < n) ? int(rounded) : 0;
    return data->ramps.at(i);
}

}  // namespace

CColor* CDynamicPalette::getColorRamp(CDynamicColor* color, double position) {
    color = firstOwnColor(color);
    // A colour without data, or data without ramps, resolves to the default colour.
    if (!color || !color->data) return &mDefaultColor;
    CColor* ramp = rampAt(color->data, position);
    return ramp ? ramp : &mDefaultColor;
}

CColor* CDynamicPalette::getHoverRamp(CDynamicColor* color, double position) {
    color = firstOwnColor(color);
    if (!color || !color->data) return &mDefaultColor;
    // The hover ramp wins when the data has one; otherwise the hover name gives the same gradient
    // ramp as the plain name.
    if (color->data->hover) return color->data->hover;
    CColor* ramp = rampAt(color->data, position);
    return ramp ? ramp : &mDefaultColor;
}

CColor* CDynamicPalette::getColor(const CString& name, double position) {
    // Plain names are searched before hover names, so a name registered as both resolves to the
    // plain ramp; each miss is logged on every call.
    if (CDynamicColor** color = mColorNames.findValue(name)) return withTable(getColorRamp(*color, position));
    if (CDynamicColor** color = mHoverNames.findValue(name)) return withTable(getHoverRamp(*color, position));
    logFormat(getFullName(), "Color not found: '%s'", narrow(name).c_str());
    return &mDefaultColor;
}

// ---- Cache ----

CError* CDynamicPalette::readCache() {
    CAppData* store = CAppData::localStore();
    if (!store) return nullptr;
    CByteBuffer bytes;
    store->read(CString(kCacheItem), bytes, CAppData::kChunkData, false);
    // A missing store or empty item leaves the palette without cached data and the cache clean.
    if (bytes.isEmpty()) return nullptr;
    CMemoryReader reader(bytes);
    std::uint32_t version = 0;
    CError* error = CAudioStreamIO::readU32(reader, &version);
    // An unreadable version word falls through to the damage path below; a readable but different
    // version is ignored without marking the cache dirty.
    if (!error && version != kCacheVersion) {
        mCacheDirty = false;
        return nullptr;
    }
    // The cache is a file of the user's: read it into separate data first,
    // so that a damaged one leaves nothing behind and only costs a
    // recompute. It is rewritten at the next close.
    CMap<CString, CDynamicColorData*> read;
    std::uint32_t count = 0;
    if (!error) error = CAudioStreamIO::readU32(reader, &count);
    // Each entry takes at least 4 + kHeaderSize + 1 bytes, so a count the reader cannot hold is
    // refused before the loop.
    if (!error && !CAudioStreamIO::fitsData(reader, count, 4 + CDynamicColorData::kHeaderSize + 1))
        error = TRV_ERROR("@trvstr_CDynamicPalette_readCache_BadCount Invalid entry count %1 in the palette cache.",
                          CString::fromInt64(count));
    for (std::uint32_t i = 0; !error && i < count; ++i) {
        CString name;
        error = reader.readString(name);
        if (error) break;
        // A name repeated in the cache reads into the same data again, so its last entry wins.
        CDynamicColorData*& slot = read[name];
        if (!slot) slot = new CDynamicColorData(0, false);
        error = slot->read(reader);
    }
    if (error) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
        logFormat(getFullName(), "Palette cache ignored: it is damaged and will be rewritten");
        for (auto& node : read) delete node.value;
        // Marked dirty so that writeCache at detach replaces the damaged item.
        mCacheDirty = true;
        return nullptr;
    }
    // Only here does the live map change: each read entry replaces any data under its name, and
    // names absent from the cache keep theirs.
    for (auto& node : read) {
        CDynamicColorData*& slot = mColorData[node.key];
        delete slot;
        slot = node.value;
    }
    mCacheDirty = false;
    return nullptr;
}

void CDynamicPalette::writeCache() {
    if (!mCacheDirty) return;
    mCacheDirty = false;
    CWriteSeqBuffer buffer;
    CError* error = CAudioStreamIO::writeU32(buffer, kCacheVersion);
    // Layout: u32 version, u32 entry count, then for each entry its name string followed by the
    // CDynamicColorData stored form.
    if (!error) error = CAudioStreamIO::writeU32(buffer, std::uint32_t(mColorData.count()));
    for (auto& node : mColorData) {
        if (error) break;
        error = buffer.writeString(node.key);
        if (!error) error = node.value->write(buffer);
    }
    if (error) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
    }
    // Without a local store the built bytes are discarded.
    CAppData* store = CAppData::localStore();
    if (!store) return;
    CByteBuffer bytes;
    buffer.getData(bytes);
    store->write(CString(kCacheItem), bytes, this, CAppData::kChunkData);
}

// ---- Parameter data ----

CError* CDynamicPalette::readParamRecords(const CByteBuffer& bytes, std::uint32_t& version,
                                          CDynamicPaletteRecords& records) {
    CMemoryReader reader(bytes);
    TRV_CHECK(CAudioStreamIO::readU32(reader, &version));
    // Another version gives no records and no error, so applyParamData then resets every editable
    // colour to its default.
    if (version != kParamVersion) return nullptr;
    for (;;) {
        CString name;
        TRV_CHECK(reader.readString(name));
        // An empty name ends the list; writeParamRecords closes each list with a zero u32 after
        // the last record.
        if (name.isEmpty()) return nullptr;
        CDynamicPaletteRecord record;
        record.name = name;
        double reals[3];
        TRV_CHECK(CAudioStreamIO::readF64Array(reader, reals, 3));
        record.brightness = reals[0];
        record.contrast = reals[1];
        record.opacity = reals[2];
        TRV_CHECK(CAudioStreamIO::readU32(reader, &record.tone));
        TRV_CHECK(CAudioStreamIO::readU32(reader, &record.tone2));
        TRV_CHECK(CAudioStreamIO::readU32(reader, &record.tone3));
        records.addCopy(record);
    }
}

// Layout: u32 version, then per record its name, three f64 (brightness, contrast, opacity) and
// three u32 tones, then a zero u32.
CError* CDynamicPalette::writeParamRecords(const CDynamicPaletteRecords& records, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    TRV_CHECK(CAudioStreamIO::writeU32(buffer, kParamVersion));
    for (const CDynamicPaletteRecord* record : records) {
        TRV_CHECK(buffer.writeString(record->name));
        const double reals[3] = {record->brightness, record->contrast, record->opacity};
        TRV_CHECK(CAudioStreamIO::writeF64Array(buffer, reals, 3));
        TRV_CHECK(CAudioStreamIO::writeU32(buffer, record->tone));
        TRV_CHECK(CAudioStreamIO::writeU32(buffer, record->tone2));
        TRV_CHECK(CAudioStreamIO::writeU32(buffer, record->tone3));
    }
    TRV_CHECK(CAudioStreamIO::writeU32(buffer, 0));
    buffer.getData(out);
    return nullptr;
}

CString CDynamicPalette::recordsToText(const CDynamicPaletteRecords& records) {
    CString text;
    for (const CDynamicPaletteRecord* record : records) {
        char reals[96];
        // Each line holds the name, three reals and three tones, separated by tabs; %.17g keeps
        // enough digits for strtod to read each double back unchanged, and a record with only tone
        // set ends in two tabs.
        std::snprintf(reals, sizeof reals, "\t%.17g\t%.17g\t%.17g\t", record->brightness, record->contrast,
                      record->opacity);
        text += record->name;
        text += reals;
        text += toneToText(record->tone) + "\t" + toneToText(record->tone2) + "\t" + toneToText(record->tone3);
        text += "\n";
    }
    return text;
}

CError* CDynamicPalette::recordsFromText(const CString& text, CDynamicPaletteRecords& records) {
    CStringArray lines;
    CString::split(text, lines, U'\n', true, true);
    for (int i = 0; i < lines.count(); ++i) {
        if (lines[i].trimmed().isEmpty()) continue;
        // Empty fields are unset tones: split the line as it is.
        CString line = lines[i];
        // Lines ending in CR LF keep the CR after splitting on LF.
        if (line.charAt(line.length() - 1) == U'\r') line = line.substring(0, line.length() - 1);
        CStringArray fields;
        CString::split(line, fields, U'\t', false, true);
        // Exactly seven fields are needed: a non-empty name, three reals and three tone fields.
        bool ok = fields.count() == 7 && !fields[0].isEmpty();
        CDynamicPaletteRecord record;
        if (ok) {
            record.name = fields[0];
            double* reals[3] = {&record.brightness, &record.contrast, &record.opacity};
            for (int r = 0; ok && r < 3; ++r) {
                const std::string field = narrow(fields[1 + r]);
                char* end = nullptr;
                *reals[r] = std::strtod(field.c_str(), &end);
                // The whole field must parse: "0.5x" or an empty field fails.
                ok = !field.empty() && end && *end == 0;
            }
            std::uint32_t* tones[3] = {&record.tone, &record.tone2, &record.tone3};
            for (int t = 0; ok && t < 3; ++t) {
                const CString& field = fields[4 + t];
                if (field.isEmpty()) continue;
                *tones[t] = CDynamicColor::parseTone(field);
                // A non-empty tone must be exactly six characters that parseTone accepts, so
                // "#ff8040", which parseTone takes, is refused here.
                ok = field.length() == 6 && *tones[t] != 0xFFFFFFFFu;
            }
        }
        // The first bad line stops the parse with its 1-based number, blank lines counted; records
        // added before it stay in records.
        if (!ok)
            return TRV_ERROR("@trvstr_CDynamicPalette_recordsFromText_BadLine Invalid palette line %1: '%2'.",
                             CString::fromInt(i + 1), lines[i]);
        records.addCopy(record);
    }
    return nullptr;
}

CUIParam* CDynamicPalette::activeParam() {
    // The parameter exists only in registration mode with an active handler and once mParamId is
    // registered.
    if (!isRegistrationMode || !isHandlerActive) return nullptr;
    CUIParamRegistration* registration = registrations.findValue(mParamId);
    return registration ? registration->uiParam : nullptr;
}

CError* CDynamicPalette::applyParam() {
    CUIParam* param = activeParam();
    if (!param) return nullptr;
    // No parameter, or no or empty data, returns without calling applyParamData.
    const CByteBuffer* bytes = param->getRawData(0, 0);
    if (!bytes || bytes->isEmpty()) return nullptr;
    TRV_CHECK_CTX(applyParamData(*bytes), getFullName());
    return nullptr;
}

CError* CDynamicPalette::applyParamData(const CByteBuffer& bytes) {
    if (bytes.isEmpty()) return nullptr;
    // The data comes from presets and an application-data file: read the
    // whole list before touching any colour.
    std::uint32_t version = 0;
    CDynamicPaletteRecords records;
    // A damaged list is logged and dropped, leaving every colour unchanged; the call still
    // succeeds.
    if (CError* error = readParamRecords(bytes, version, records)) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
        logFormat(getFullName(), "Palette colours not applied: the stored colour list is damaged");
        return nullptr;
    }
    // While mApplying is set, onColorChanged caused by the attribute writes below only marks the
    // cache dirty and writes nothing back to the parameter.
    FlagScope applying(mApplying);

    // Every colour starts disabled and unmarked, so the attribute writes below do not recompute it
    // until it is enabled again.
    for (auto& node : mColorNames) node.value->enabled = node.value->setFromParam = false;
    for (const CDynamicPaletteRecord* record : records) {
        CDynamicColor** found = mColorNames.findValue(record->name);
        // Records for unknown names are skipped; only editable fields are written, and of the
        // three tones only the first.
        if (!found) continue;
        CDynamicColor* color = *found;
        color->setFromParam = true;
        if (color->editableBrightness)
            TRV_CHECK_CTX(color->setAttrDouble(CString("brightness"), record->brightness, true), getFullName());
        if (color->editableContrast)
            TRV_CHECK_CTX(color->setAttrDouble(CString("contrast"), record->contrast, true), getFullName());
        if (color->editableOpacity)
            TRV_CHECK_CTX(color->setAttrDouble(CString("opacity"), record->opacity, true), getFullName());
        if (color->editableTone)
            TRV_CHECK_CTX(color->setAttributeRaw(CString("tone"), toneToText(record->tone), true), getFullName());
    }
    for (auto& node : mColorNames) {
        CDynamicColor* color = node.value;
        if (!color->setFromParam && color->hasEditableValue()) {
            // Colours the records did not cover go back to defaults: the current values of the
            // colour named by copyDefaultFrom when that name is found, else their own initial
            // values. The source is read as it stands at this point of the loop.
            CDynamicColor* source = nullptr;
            if (!color->copyDefaultFrom.isEmpty())
                if (CDynamicColor** found = mColorNames.findValue(color->copyDefaultFrom)) source = *found;
            if (color->editableBrightness)
                TRV_CHECK_CTX(color->setAttrDouble(CString("brightness"),
                                                   source ? source->getAttrDouble("brightness")
                                                          : color->initialBrightness,
                                                   true),
                              getFullName());
            if (color->editableContrast)
                TRV_CHECK_CTX(color->setAttrDouble(CString("contrast"),
                                                   source ? source->getAttrDouble("contrast") : color->initialContrast,
                                                   true),
                              getFullName());
            if (color->editableOpacity)
                TRV_CHECK_CTX(color->setAttrDouble(CString("opacity"),
                                                   source ? source->getAttrDouble("opacity") : color->initialOpacity,
                                                   true),
                              getFullName());
            if (color->editableTone)
                TRV_CHECK_CTX(color->setAttributeRaw(CString("tone"),
                                                     source ? CString(source->getAttrStr("tone"))
                                                            : toneToText(color->initialTone),
                                                     true),
                              getFullName());
        }
        // Every colour, editable or not, is enabled and recomputed here; a resulting change only
        // marks the cache dirty because mApplying is still set.
        color->enabled = true;
        TRV_CHECK_CTX(color->recompute(), getFullName());
    }
    // Cleared before the event so that colour changes made by its handlers are written back
    // through onColorChanged; the FlagScope clears it again on return.
    mApplying = false;
    TRV_CHECK_CTX(fireEvent(CString("dynamic-palette-updated"), false), getFullName());
    return nullptr;
}

CError* CDynamicPalette::buildParamData(CByteBuffer& out) {
    CDynamicPaletteRecords records;
    for (auto& node : mColorNames) {
        CDynamicColor* color = node.value;
        // Only colours with an editable value get a record, with all reals and tones taken from
        // their current attributes; a tone parseTone cannot read is stored as unset.
        if (!color->hasEditableValue()) continue;
        CDynamicPaletteRecord record;
        record.name = node.key;
        record.brightness = color->getAttrDouble("brightness");
        record.contrast = color->getAttrDouble("contrast");
        record.opacity = color->getAttrDouble("opacity");
        record.tone = CDynamicColor::parseTone(color->getAttrStr("tone"));
        record.tone2 = CDynamicColor::parseTone(color->getAttrStr("tone2"));
        record.tone3 = CDynamicColor::parseTone(color->getAttrStr("tone3"));
        records.addCopy(record);
    }
    TRV_CHECK_CTX(writeParamRecords(records, out), getFullName());
    return nullptr;
}

CError* CDynamicPalette::storeParam() {
    CUIParam* param = activeParam();
    if (!param) return nullptr;
    CByteBuffer bytes;
    TRV_CHECK_CTX(buildParamData(bytes), getFullName());
    // The bridge announces the written block at once and again when the
    // audio side's answer comes back, which it fetches before setRawData
    // returns. Both carry the data just built: they are gathered here and
    // answered once by onColorChanged.
    FlagScope storing(mStoring);
    param->beginEdit(true, -1, nullptr, false);
    param->setRawData(0, 0, bytes);
    param->endEdit(false);
    return nullptr;
}

CError* CDynamicPalette::onColorChanged() {
    mCacheDirty = true;
    // The cache is always marked; during applyParamData or before the palette is built nothing
    // else happens.
    if (mApplying || getState() < kStateBuilt) return nullptr;
    mStoredUpdatePending = false;
    TRV_CHECK_CTX(storeParam(), getFullName());
    // Set by onRegisteredUIParamUpdate when the bridge answered during storeParam; that answer is
    // handled once, after dynamic-palette-updated fires.
    const bool returned = mStoredUpdatePending;
    mStoredUpdatePending = false;
    TRV_CHECK_CTX(fireEvent(CString("dynamic-palette-updated"), false), getFullName());
    if (returned) TRV_CHECK_CTX(onParamUpdated(mParamId), getFullName());
    return nullptr;
}

CError* CDynamicPalette::onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) {
    if (getState() < kStateBuilt) return nullptr;
    // Updates of the palette's own parameter arriving while storeParam runs are only noted, so the
    // values being stored are not read back into the colours in the middle of the write.
    if (mStoring && info.id == mParamId) {
        mStoredUpdatePending = true;
        return nullptr;
    }
    return onParamUpdated(info.id);
}

CError* CDynamicPalette::onParamUpdated(std::int32_t id) {
    // Only the palette's own parameter is reapplied, while palette-updated-from-param fires for
    // any id.
    if (id == mParamId) TRV_CHECK_CTX(applyParam(), getFullName());
    TRV_CHECK_CTX(fireEvent(CString("palette-updated-from-param"), false), getFullName());
    return nullptr;
}

// ---- Colour list ----

CError* CDynamicPalette::buildColorList() {
    CValueList* list = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&list, CString("color-list"), true), getFullName());
    CStringArray items;
    // Items follow child order. Each editable colour becomes an item ending in ";name" after its
    // title; a core:object child with a title becomes a disabled bold header; colours without
    // editable values and other children are left out.
    for (CObject* child : getChildren()) {
        CDynamicColor* color = dynamic_cast<CDynamicColor*>(child);
        if (color) {
            if (!color->hasEditableValue()) continue;
            const CString name = child->getName();
            items.addCopy(CString("[IMG=is.button#Color:") + name + "] " + child->getAttrStr("title") + ";" + name);
        } else if (child->getTag() == "core:object" && !child->getAttrStr("title").isEmpty()) {
            items.addCopy(CValueList::setItemEnabled(CString("[IMG=is.button#Color:Invisible] [B]") +
                                                         child->getAttrStr("title") +
                                                         "[/B][IMG=is.button#IconCMD:Invisible]",
                                                     false));
        }
    }
    TRV_CHECK_CTX(list->setItems(items), getFullName());
    return nullptr;
}
