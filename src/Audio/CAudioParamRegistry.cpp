/*
 * Keeps a product's presets for the parameters under one name prefix (hierarchy). init reads the
 * registry's attributes; a master registry then loads a factory bank from file, mirrors it into a
 * session bank and may replace program 0 with the stored default preset, while an enumerated
 * non-master one loads a preset list from application data. Parameters are offered by full name,
 * queued under pendingMutex and moved into params, keyed by the rest of their name, when
 * flushPendingParams runs. Edits of the preset-name parameter are queued as a notification while
 * the write happens and renamed into the current program when the batch ends.
 */
#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAudioParamRegistry)
TRV_CLASS_INFO_END

// ---------------------------------------------------------------------------
// The preset-name listener
// ---------------------------------------------------------------------------

void CAudioParamRegistryNameListener::onParamUpdate(const CAudioParamUpdateInfo& info) {
    // The writer holds the parameter's lock here; taking the registry's
    // locks now would invert their order against a program change, which
    // holds them and writes this parameter. The name is stored when the
    // outermost write batch ends, with no parameter lock held.
    if (!owner || info.source == static_cast<void*>(owner) || !info.block || info.block->group != 0) return;
    // The notification carries no data: deliverNotification only triggers the rename, so the code
    // and the value go unused.
    if (owner->collector) owner->collector->queueNotification(this, 0, 0.0);
}

void CAudioParamRegistryNameListener::deliverNotification(std::uint32_t, double) {
    if (owner) owner->onPresetNameEdited();
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

CAudioParamRegistry::CAudioParamRegistry() = default;

CAudioParamRegistry::~CAudioParamRegistry() {
    enumList.reset();
    ownedDestroy(pending);
    pending = nullptr;
    programHistories.clear();
    params.clear();
    shadowHistory.reset();
    shadowPreset.reset();
    sessionBank.reset();
    factoryRom.reset();
}

CError* CAudioParamRegistry::init() {
    TRV_CHECK_CTX(CAudioParamRegistryBase::init(), getFullName());

    hierarchy = getAttrStr("hierarchy");
    // The trailing dot makes the prefix end at a name boundary: hierarchy "synth" accepts
    // "synth.gain" but not "synth2.gain".
    hierarchy.append(".");

    const CString& remapText = getAttrStr("def-name-remap");
    if (!remapText.isEmpty()) {
        CStringArray pieces;
        // Pieces are separated by spaces, each "from=to"; a piece that does not split into exactly
        // two parts fails init, keeping the pairs already added.
        CString::split(remapText, pieces, ' ', true, true);
        for (int i = 0; i < pieces.count(); ++i) {
            CStringArray parts;
            CString::split(pieces[i], parts, '=', true, true);
            if (parts.count() != 2)
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.",
                                     remapText);
            CAudioParamNameRemap* pair = nameRemaps.addNew();
            pair->from = parts[0];
            pair->to = parts[1];
        }
    }

    isMaster = getAttrBool("is-master");
    isEnumerated = getAttrBool("is-enumerated");
    isElementEnum = getAttrBool("is-element-enum");
    id = getAttrStr("id");
    isGlobalParamStorable = getAttrBool("is-global-param-storable");
    isDefaultPresetLoaded = false;

    TRV_CHECK_CTX(findObjectByAttr<CAudioParamCollector>(&collector, CString("param-collector"), true), getFullName());
    presetNaming = getAttrStr("preset-naming");

    // The preset mutex stays held from here to the end of init.
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    currentProgram = 0;

    undo = nullptr;
    const CString& undoPath = getAttrStr("param-undo");
    if (!undoPath.isEmpty()) undo = dynamic_cast<CAudioParamUndo*>(findObject(undoPath));

    const CString& nameParam = getAttrStr("preset-name-param");
    if (!nameParam.isEmpty()) presetNameParam = collector->getParam(nameParam);
    const CString& groupNames = getAttrStr("group-names-param");
    if (!groupNames.isEmpty()) groupNamesParam = collector->getParam(groupNames);

    // A non-master registry builds no banks; only an enumerated one with a store name loads a
    // list.
    if (!isMaster) {
        if (!isEnumerated) return nullptr;
        const CString& storeName = getAttrStr("store-name");
        if (storeName.isEmpty()) return nullptr;
        TRV_CHECK_CTX(loadEnumList(storeName), getFullName());
        return nullptr;
    }

    factoryRom.reset(ownedCreate<CAudioPresetBank>());
    sessionBank.reset(ownedCreate<CAudioPresetBank>());
    const CString& file = getAttrStr("file");
    if (!file.isEmpty()) {
        // copyPresets takes the target first: on failure the factory bank is cleared to the empty
        // session bank, on success the session bank becomes a copy of the factory presets.
        if (CError* error = factoryRom->loadFile(file)) {
            // A missing or unreadable factory bank is no error: both banks
            // start empty.
            CError::destroy(error);
            copyPresets(*factoryRom, *sessionBank);
        } else {
            copyPresets(*sessionBank, *factoryRom);
        }
    }
    factoryRom->name = "Factory ROM";
    sessionBank->name = "Session Bank";
    // The session bank always ends up with at least one preset, so program 0 exists; names take
    // the form id:Name.
    if (sessionBank->presets.isEmpty()) sessionBank->presets.addNew()->name = id + ":Default";
    programHistories.setCount(sessionBank->presets.count());

    // The stored default preset is written by the user's preset manager (and
    // may come from another product or registry): it becomes program 0 only
    // when it reads and belongs to this registry.
    if (CAppData* store = CAppData::localStore()) {
        CByteBuffer bytes;
        store->read(CString("default-preset"), bytes, CAppData::kChunkPreset, false);
        if (bytes.size() > 0) {
            CAudioPreset loaded;
            CMemoryReader reader(bytes);
            if (CError* error = loaded.load(reader)) {
                CError::destroy(error);
            } else if (isCompatible(loaded)) {
                sessionBank->presets[0].name = loaded.name;
                sessionBank->presets[0].entries = loaded.entries;
                isDefaultPresetLoaded = true;
            }
        }
    }
    return nullptr;
}

CError* CAudioParamRegistry::loadEnumList(const CString& storeName) {
    // A leading / selects the global store and is stripped from the item name.
    const bool global = storeName.charAt(0) == '/';
    CAppData* store = global ? CAppData::globalStore() : CAppData::localStore();
    if (!store) return nullptr;
    CByteBuffer bytes;
    store->read(global ? storeName.substring(1) : storeName, bytes, CAppData::kChunkList, false);
    if (bytes.size() == 0) return nullptr;
    CMemoryReader reader(bytes);
    std::uint32_t count = 0;
    TRV_CHECK(reader.read(&count, 4));
    // The count is read as signed: 0, or any value from 2^31 up, means no list; otherwise it only
    // gates the bank read that follows.
    if (static_cast<std::int32_t>(count) < 1) return nullptr;
    enumList.reset(ownedCreate<CAudioPresetBank>());
    TRV_CHECK(enumList->load(reader));
    return nullptr;
}

CError* CAudioParamRegistry::initChilds() {
    TRV_CHECK_CTX(CAudioParamRegistryBase::initChilds(), getFullName());
    // The listener is attached only when there are both a preset-name parameter and a collector;
    // attached records this for releaseLinks.
    if (presetNameParam && collector) {
        nameListener.owner = this;
        collector->attachListener(&nameListener, presetNameParam);
        nameListener.attached = true;
    }
    if (collector) collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::releaseLinks() {
    if (collector) {
        // Mirrors offerParam: flushing first brings queued parameters into params, so every
        // parameter that was given this registry as owner loses it again.
        if (presetNameParam && !isMaster && !isEnumerated) {
            CScopedLock<CRecursiveMutex> guard(paramMapMutex);
            flushPendingParams();
            for (auto* node = params.first(); node; node = node->next())
                if (node->value != presetNameParam) node->value->removeOwningRegistry(this);
        }
        if (nameListener.attached) {
            collector->detachListener(&nameListener, presetNameParam);
            nameListener.attached = false;
        }
        // A name edit still waiting for its batch's end must not reach the
        // listener once the registry is gone.
        collector->dropNotifications(&nameListener);
        collector->removeRegistry(this);
    }
    CAudioParamRegistryBase::releaseLinks();
}

// ---------------------------------------------------------------------------
// Membership
// ---------------------------------------------------------------------------

bool CAudioParamRegistry::offerParam(const CString& fullName, CAudioParam* param) {
    // A name must be strictly longer than the prefix, so the hierarchy itself ("synth.") is never
    // a member.
    if (fullName.length() <= hierarchy.length() || !CAudioParam::hasPrefix(fullName, hierarchy)) return false;
    {
        CScopedLock<CMutex> guard(pendingMutex);
        if (!pending) pending = ownedCreate<CArray<CAudioParamRegistryPending>>();
        // The entry keeps a pointer to the parameter's own full name, which the flush reads later.
        pending->add(CAudioParamRegistryPending{param, &param->getFullName()});
    }
    if (presetNameParam && !isMaster && !isEnumerated && param != presetNameParam) param->addOwningRegistry(this);
    return true;
}

void CAudioParamRegistry::flushPendingParams() {
    CArray<CAudioParamRegistryPending>* taken;
    {
        CScopedLock<CMutex> guard(pendingMutex);
        taken = pending;
        pending = nullptr;
    }
    if (!taken) return;
    const int cut = hierarchy.length();
    // Entries are stored last to first, so when two share a short name the first one offered is
    // written last and stays.
    for (int i = taken->count() - 1; i >= 0; --i) {
        const CAudioParamRegistryPending& entry = (*taken)[i];
        // Example: hierarchy "synth." stores "synth.osc.gain" under "osc.gain".
        params[entry.fullName->substring(cut)] = entry.parameter;
    }
    ownedDestroy(taken);
}

void CAudioParamRegistry::bindParams() {
    if (isMaster) applyInitialPreset();
}

void CAudioParamRegistry::copyPresets(CAudioPresetBank& target, const CAudioPresetBank& source) {
    // Copying a bank into itself would clear it first, hence the early return.
    if (&target == &source) return;
    target.presets.clear();
    for (int i = 0; i < source.presets.count(); ++i) target.presets.addCopy(source.presets[i]);
}

// ---------------------------------------------------------------------------
// Names and notifications
// ---------------------------------------------------------------------------

CString CAudioParamRegistry::programNameAt(std::int32_t index) {
    CScopedLock<CMutex> guard(nameMutex);
    // No bank, or an index outside it, yields an empty name.
    if (!sessionBank || index < 0 || index >= sessionBank->presets.count()) return CString();
    return sessionBank->presets[index].name;
}

void CAudioParamRegistry::storeProgramName(std::int32_t index, const CString& name) {
    CScopedLock<CMutex> guard(nameMutex);
    if (!sessionBank || index < 0 || index >= sessionBank->presets.count()) return;
    sessionBank->presets[index].name = name;
}

void CAudioParamRegistry::notifyListeners(void* sender) {
    CUpdateInfo info{sender, 0};
    notify(&info);
}

void CAudioParamRegistry::onPresetNameEdited() {
    if (!presetNameParam || !isMaster) return;
    // Only a master stores names; the edited text is prefixed with id and a colon to match the
    // bank's naming.
    const CString name = id + ":" + presetNameParam->getStringValue(0, 0);
    std::int32_t program;
    {
        CScopedLock<CMutex> guard(nameMutex);
        program = currentProgram;
    }
    storeProgramName(program, name);
    notifyListeners(static_cast<void*>(this));
}

void CAudioParamRegistry::splitPresetName(const CString& name, CString& prefix, CString& displayName) {
    // Splits at the first colon: "synth:Bass:1" gives "synth" and "Bass:1"; with no colon the
    // prefix is empty.
    const int colon = name.findChar(':');
    if (colon < 0) {
        prefix = CString();
        displayName = name;
        return;
    }
    prefix = name.substring(0, colon);
    displayName = name.substring(colon + 1);
}

bool CAudioParamRegistry::isCompatible(const CAudioPreset& preset) const {
    CString prefix, display;
    splitPresetName(preset.name, prefix, display);
    return prefix.length() == id.length() && prefix == id;
}
