// The public preset operations: programs, banks, default and shadow presets.

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"

// Returns a new undo record only when the registry has an undo manager. Otherwise it returns null,
// which every caller here passes on unchanged to mean that nothing is recorded.
CAudioParamUndoData* CAudioParamRegistry::newUndoData(const CString& title) {
    if (!undo) return nullptr;
    return new CAudioParamUndoData(title, false, -1);
}

// Takes ownership of the record. It goes to the undo manager, or is deleted when there is none, so
// each record from newUndoData ends here. Null is ignored.
void CAudioParamRegistry::submitUndo(CAudioParamUndoData* data) {
    if (!data) return;
    if (undo) undo->submit(data);
    else delete data;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

std::int32_t CAudioParamRegistry::getProgramCount() const {
    // Only a master registry with a factory ROM has programs. An empty ROM still reports one
    // program: 0 presets gives 1, and 5 presets gives 5.
    if (!isMaster || !factoryRom) return 0;
    const std::int32_t n = factoryRom->presets.count();
    return n > 0 ? n : 1;
}

std::int32_t CAudioParamRegistry::getCurrentProgram() {
    if (!isMaster) return 0;
    // The leaf nameMutex, not presetMutex: program-change listeners ask
    // while the notifier holds its mutex, which setCurrentProgram takes
    // inside presetMutex.
    CScopedLock<CMutex> names(nameMutex);
    return currentProgram;
}

// Reads under presetMutex, so the name cannot change while programNameAt reads it.
CString CAudioParamRegistry::getProgramName(std::int32_t index) {
    if (!isMaster) return CString();
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    return programNameAt(index);
}

// Same as getProgramName, for whichever program is current while presetMutex is held.
CString CAudioParamRegistry::getCurrentPresetName() {
    if (!isMaster) return CString();
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    return programNameAt(currentProgram);
}

// The list is cleared and current is set to -1 before any check. A non-master registry therefore
// hands back an empty list with -1.
void CAudioParamRegistry::getPresetNames(bool fromFactory, CStringArray& names, std::int32_t* current) {
    names.clear();
    if (current) *current = -1;
    if (!isMaster) return;
    // Factory names are copied without a lock, and current stays -1, because the ROM list has no
    // current entry.
    if (fromFactory) {
        for (int i = 0; i < factoryRom->presets.count(); ++i) names.addCopy(factoryRom->presets[i].name);
        return;
    }
    // The leaf nameMutex alone guards the names and currentProgram (the
    // bank's size is fixed): registry listeners read the list while the
    // notifier holds its mutex, possibly on a thread that holds the undo
    // mutex, which the program and history operations take inside
    // presetMutex.
    CScopedLock<CMutex> names_(nameMutex);
    // The copy and currentProgram are read under the same lock, so the index matches the list
    // handed back.
    for (int i = 0; i < sessionBank->presets.count(); ++i) names.addCopy(sessionBank->presets[i].name);
    if (current) *current = currentProgram;
}

// ---------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------

void CAudioParamRegistry::setCurrentProgram(std::int32_t index, void* sender) {
    if (!isMaster) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // An invalid index, or the program already current, returns at once: nothing is captured,
    // applied or announced.
    if (index < 0 || index >= sessionBank->presets.count() || index == currentProgram) return;

    // The outgoing program's live values are saved into its bank slot first, so switching back
    // later brings back its edits.
    capturePreset(sessionBank->presets[currentProgram], kAllGroups);
    // Hands the undo manager the history slots of the outgoing and the entered program before
    // currentProgram moves, so the history follows the program.
    if (undo) undo->exchangeHistory(programHistories[currentProgram].history, &programHistories[index].history);
    CAudioPreset entered;
    {
        // The index and the copy are taken together under nameMutex, so name readers never see the
        // new index with the old slot.
        CScopedLock<CMutex> names(nameMutex);
        currentProgram = index;
        entered = sessionBank->presets[index];
    }
    CAudioParamWriteContext context;
    // The copy, not the bank slot, is applied. A failure is logged and dropped, and the switch to
    // the new program stands.
    CError::logAndDestroy(applyParamData(entered.entries, false, false, context, kAllGroups, -1, false));

    if (presetNameParam) {
        CString prefix, display;
        // Only the display part of the stored name reaches the parameter. renamePreset stores
        // names as id + ":" + display.
        splitPresetName(entered.name, prefix, display);
        CAudioParamWriteContext nameContext;
        presetNameParam->setString(0, 0, display, sender, nullptr, nameContext);
    }
    // Listeners hear the caller's sender, so the caller can recognise its own change.
    notifyListeners(sender);
}

void CAudioParamRegistry::renamePreset(std::int32_t index, const CString& displayName, void* sender) {
    if (!isMaster) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // Stored names carry the registry id as a prefix, for example "<id>:Lead" for the display name
    // "Lead".
    const CString name = id + ":" + displayName;
    // The current program is renamed through setPresetName, which also covers the live name. Any
    // other valid slot only has its bank entry rewritten, and listeners are told. An invalid index
    // does nothing.
    if (index == currentProgram) {
        setPresetName(name, true, true, true, sender, nullptr, 0);
    } else if (index >= 0 && index < sessionBank->presets.count()) {
        storeProgramName(index, name);
        notifyListeners(sender);
    }
}

void CAudioParamRegistry::activateFactoryPreset(std::int32_t index) {
    if (!isMaster) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    if (index < 0 || index >= factoryRom->presets.count()) return;
    CAudioParamUndoData* data = newUndoData(CString("ROM preset activate"));
    // Counted in programLoads before the preset is applied.
    programLoads.fetch_add(1, std::memory_order_acq_rel);
    // The ROM preset is applied to the live parameters as one undo step. The session bank slot is
    // not written here.
    CError::logAndDestroy(applyPreset(factoryRom->presets[index], data, false, kAllGroups));
    submitUndo(data);
}

void CAudioParamRegistry::chooseFactoryPreset(std::int32_t index) {
    if (!isMaster) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    if (index < 0 || index >= factoryRom->presets.count()) return;
    // The program list is the factory bank: the preset's own program, while
    // it still is the preset, is the one the user asks for, and the host and
    // the editor move to it together. Any other program is not overwritten.
    if (index != currentProgram && programIsFactoryPreset(index)) {
        setCurrentProgram(index, static_cast<void*>(this));
        return;
    }
    // Otherwise the ROM preset is laid over the current program, which is also the case when the
    // index already is the current program.
    activateFactoryPreset(index);
}

bool CAudioParamRegistry::programIsFactoryPreset(std::int32_t index) {
    if (!isMaster || !factoryRom || !sessionBank) return false;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // The index must exist in both the ROM and the session bank.
    if (index < 0 || index >= factoryRom->presets.count() || index >= sessionBank->presets.count()) return false;
    const CAudioPreset& shipped = factoryRom->presets[index];
    CAudioPreset program;
    // The current program is compared through its live values, because its bank slot holds only
    // what was captured last.
    if (index == currentProgram) {
        capturePreset(program, kAllGroups);
    } else {
        CScopedLock<CMutex> names(nameMutex);
        program = sessionBank->presets[index];
    }
    // Names must match exactly before any values are compared.
    if (program.name != shipped.name) return false;
    // What else a visited program holds (such as the editor's size) the
    // preset leaves as it is: only the preset's settings count.
    if (routingProvider) return routingProvider->holdsPresetSettings(program.entries, shipped.entries);
    // Without a routing provider, every shipped entry must exist in the program with equal bytes,
    // and extra program entries are ignored. For example, shipped {a:1, b:2} matches program {a:1,
    // b:2, c:9} but not {a:1}.
    for (auto* node = shipped.entries.first(); node; node = node->next()) {
        const CByteBuffer* bytes = program.entries.findValue(node->key);
        if (!bytes || !(*bytes == node->value)) return false;
    }
    return true;
}

CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool includePersistent, std::int32_t group) {
    CAudioPreset preset;
    TRV_CHECK_CTX(preset.load(stream), getFullName());
    // Incompatible presets are refused before any lock is taken or any undo record exists.
    if (!isCompatible(preset))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");

    CAudioParamUndoData* data = nullptr;
    if (undo) {
        CString title = presetNaming;
        // Builds the undo title from presetNaming. Without group names, group 2 gives "<naming>
        // activate (3)", because groups are shown counted from 1.
        if (group == kAllGroups) {
            title.append(" activate");
        } else {
            title.append(" activate (");
            if (groupNamesParam) title.append(groupNamesParam->getStringValue(0, group));
            else title.append(CString::fromInt(group + 1));
            title.append(")");
        }
        data = newUndoData(title);
    }
    CError* error;
    {
        // presetMutex covers only the apply. The undo record is submitted afterwards, outside the
        // lock, whether or not applyPreset failed.
        CScopedLock<CRecursiveMutex> guard(presetMutex);
        error = applyPreset(preset, data, includePersistent, group);
    }
    submitUndo(data);
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::sessionBankOverlap(const CAudioPresetBank& bank, std::int32_t* count) {
    // Only the presets both banks have are used. A loaded bank of 10 against a session bank of 8
    // gives n = 8, and the last two are ignored.
    const std::int32_t n =
        bank.presets.count() < sessionBank->presets.count() ? bank.presets.count() : sessionBank->presets.count();
    // The first incompatible preset fails the whole bank, and *count is then left as it was.
    for (std::int32_t i = 0; i < n; ++i)
        if (!isCompatible(bank.presets[i]))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    *count = n;
    return nullptr;
}

CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool includePersistent) {
    CAudioPresetBank bank;
    TRV_CHECK_CTX(bank.load(stream), getFullName());
    // The stream is read fully even for a non-master registry, which then returns success without
    // changing anything.
    if (!isMaster) return nullptr;

    CScopedLock<CRecursiveMutex> guard(presetMutex);
    std::int32_t n = 0;
    TRV_CHECK(sessionBankOverlap(bank, &n));

    // True when the loaded bank has a preset for the current slot. With currentProgram 3, a
    // 3-preset bank leaves it alone and a 4-preset bank replaces it. Because currentProgram lies
    // within the session bank, a replaced slot also lies below n.
    const bool replacesCurrent = bank.presets.count() > currentProgram;
    // The current program's data is applied to the live parameters: a
    // damaged entry there refuses the whole bank before anything changes.
    if (replacesCurrent)
        TRV_CHECK_CTX(checkParamData(bank.presets[currentProgram].entries, false, includePersistent, kAllGroups),
                      getFullName());

    // Each slot is copied under nameMutex, so name readers never see a half-copied entry.
    for (std::int32_t i = 0; i < n; ++i) {
        {
            CScopedLock<CMutex> names(nameMutex);
            sessionBank->presets[i].name = bank.presets[i].name;
            sessionBank->presets[i].entries = bank.presets[i].entries;
        }
        // The history list may be shorter than n, and slots past its end have no history to reset.
        if (i < programHistories.count()) programHistories[i].history.reset();
    }

    // A replaced current program drops the whole undo history and is applied with no undo record.
    // Otherwise only the names and entries changed, and listeners are told with the registry as
    // sender.
    if (replacesCurrent) {
        if (undo) undo->clearHistory();
        CAudioPreset current;
        {
            CScopedLock<CMutex> names(nameMutex);
            current = sessionBank->presets[currentProgram];
        }
        TRV_CHECK_CTX(applyPreset(current, nullptr, includePersistent, kAllGroups), getFullName());
    } else {
        notifyListeners(static_cast<void*>(this));
    }
    return nullptr;
}

CError* CAudioParamRegistry::acquirePreset(bool fromFactory, std::int32_t index, std::int32_t group,
                                           COutputStream& stream) {
    // ROM presets are saved straight from the ROM, with no presetMutex and no capture.
    if (isMaster && fromFactory) {
        if (index < 0 || index >= factoryRom->presets.count())
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                                 CString::fromInt(index));
        TRV_CHECK_CTX(factoryRom->presets[index].save(stream), getFullName());
        return nullptr;
    }
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    if (isMaster) {
        // For a master registry, -1 selects the current program. The group argument is not used on
        // this path.
        if (index == -1) index = currentProgram;
        if (index < 0 || index >= sessionBank->presets.count())
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                                 CString::fromInt(index));
        // The current program is captured first, so the saved preset holds the live values and not
        // the last stored ones.
        if (index == currentProgram) capturePreset(sessionBank->presets[index], kAllGroups);
        CAudioPreset copy;
        {
            CScopedLock<CMutex> names(nameMutex);
            copy = sessionBank->presets[index];
        }
        // Saved from a copy after nameMutex is released, so the stream writes never hold the leaf
        // mutex.
        TRV_CHECK_CTX(copy.save(stream), getFullName());
        return nullptr;
    }
    // A non-master registry has no bank: the index is ignored, and the given group's live values
    // are captured and saved.
    CAudioPreset preset;
    capturePreset(preset, group);
    TRV_CHECK_CTX(preset.save(stream), getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& stream) {
    if (!isMaster)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a non-master "
                             "registry is an error.");
    if (fromFactory) {
        TRV_CHECK_CTX(factoryRom->save(stream), getFullName());
        return nullptr;
    }
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // The current program's live state is captured into its slot before the bank is copied and
    // saved.
    captureBankState(sessionBank->presets[currentProgram]);
    CAudioPresetBank copy;
    {
        CScopedLock<CMutex> names(nameMutex);
        copy = *sessionBank;
    }
    TRV_CHECK_CTX(copy.save(stream), getFullName());
    return nullptr;
}

// Writes the current program index as a 32-bit word, then the whole session bank. restorePrograms
// reads the two in the same order. A non-master registry, or one without a bank, writes nothing
// and succeeds.
CError* CAudioParamRegistry::acquirePrograms(COutputStream& stream) {
    if (!isMaster || !sessionBank) return nullptr;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    captureBankState(sessionBank->presets[currentProgram]);
    CAudioPresetBank copy;
    std::int32_t current;
    {
        CScopedLock<CMutex> names(nameMutex);
        copy = *sessionBank;
        current = currentProgram;
    }
    TRV_CHECK_CTX(CAudioStreamIO::writeU32(stream, std::uint32_t(current)), getFullName());
    TRV_CHECK_CTX(copy.save(stream), getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::restorePrograms(CInputStream& stream) {
    std::int32_t current = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(stream, &current), getFullName());
    CAudioPresetBank bank;
    TRV_CHECK_CTX(bank.load(stream), getFullName());
    // Both parts are read before this check, so the stream is consumed even when nothing is
    // restored.
    if (!isMaster || !sessionBank) return nullptr;

    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // The record holds one preset per program, as acquirePrograms wrote it.
    // Everything is checked before the first program changes: a record that
    // fails anywhere changes nothing.
    const std::int32_t count = sessionBank->presets.count();
    // The record must hold exactly one preset per session program. A record of 7 against 8
    // programs is refused.
    if (bank.presets.count() != count)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamRegistry_restorePrograms_ProgramCount Damaged programs record: %1 "
                             "programs instead of %2.",
                             CString::fromInt(bank.presets.count()), CString::fromInt(count));
    // The stored index must be one of the programs. With 8 programs, an index of 8 is refused.
    if (current < 0 || current >= count)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamRegistry_restorePrograms_CurrentProgram Damaged programs record: "
                             "current program %1 is not one of its %2 programs.",
                             CString::fromInt(current), CString::fromInt(count));
    std::int32_t n = 0;
    TRV_CHECK(sessionBankOverlap(bank, &n));
    // Every program's data is checked, persistent values included, before any slot changes. The
    // error names the program counted from 1.
    for (std::int32_t i = 0; i < n; ++i)
        if (CError* error = checkParamData(bank.presets[i].entries, false, true, kAllGroups))
            return CError::chain(error, __FILE__, __LINE__, getFullName(),
                                 "@trvstr_CAudioParamRegistry_restorePrograms_DamagedProgram Damaged programs "
                                 "record: program %1 does not read.",
                                 CString::fromInt(i + 1));

    // From here on nothing can fail. The undo history is cleared, and because the counts match, n
    // equals count and every slot is replaced.
    if (undo) undo->clearHistory();
    // nameMutex stays held to the end, so readers see the new names, the reset histories and the
    // new currentProgram together.
    CScopedLock<CMutex> names(nameMutex);
    for (std::int32_t i = 0; i < n; ++i) {
        sessionBank->presets[i].name = bank.presets[i].name;
        sessionBank->presets[i].entries = bank.presets[i].entries;
    }
    for (std::int32_t i = 0; i < programHistories.count(); ++i) programHistories[i].history.reset();
    // Only the bank, the histories and the index change. No values are applied to the live
    // parameters here.
    currentProgram = current;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Default preset
// ---------------------------------------------------------------------------

void CAudioParamRegistry::setDefaultPreset(CInputStream& stream) {
    if (!isMaster) return;
    CAudioPreset preset;
    // A preset that does not read is destroyed without being logged, and nothing changes.
    if (CError* error = preset.load(stream)) {
        CError::destroy(error);
        return;
    }
    // A preset of another registry or product is dropped like one that
    // does not read.
    if (!isCompatible(preset)) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    CAudioParamWriteContext context;
    // Applies the entries with the second flag set, as the second pass of applyInitialPreset does.
    // Errors are logged and dropped.
    CError::logAndDestroy(applyParamData(preset.entries, true, false, context, kAllGroups, -1, false));
}

void CAudioParamRegistry::activateDefaultPreset() {
    if (!isMaster) return;
    // The whole reset is one undo step titled "Master reset". Every change goes into one change
    // list.
    CAudioParamUndoData* data = newUndoData(CString("Master reset"));
    CAudioParamChangeList changes;
    CAudioParamWriteContext context;
    context.undo = data;
    context.changes = &changes;
    // The batch is opened before the parameter map is locked and closed after it is released.
    if (collector) collector->beginBatch(CAudioParamCollector::kRegistryBatch);
    {
        CScopedLock<CRecursiveMutex> guard(paramMapMutex);
        // Pending parameters are flushed before the map is walked.
        flushPendingParams();
        for (auto* node = params.first(); node; node = node->next()) {
            CAudioParam* param = node->value;
            CAudioParamLock lock(param, nullptr);
            // Each parameter is locked for its reset. Only storable ones are reset; others are
            // skipped after locking.
            if (!param->info || !param->info->isStorable) continue;
            param->resetToDefault(-1, -1, &lock, context, false);
        }
        // The preset name parameter is reset as well, whether or not it is storable.
        if (presetNameParam) presetNameParam->resetToDefault(-1, -1, nullptr, context, false);
        // Routing changes join the same undo record and change list.
        if (routingProvider) routingProvider->updateRouting(data, &changes);
        // The change list reaches the collector only when the reset changed something.
        if (collector && !changes.isEmpty()) {
            CAudioParamChangeList* list = &changes;
            collector->submitChangeList(list);
        }
        submitUndo(data);
    }
    if (collector) collector->endBatch(CAudioParamCollector::kRegistryBatch);
}

// Applies program 0 to the live parameters in two passes with different flags. Errors from either
// pass are logged and dropped.
void CAudioParamRegistry::applyInitialPreset() {
    if (!isMaster) return;
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    CAudioPreset first;
    {
        CScopedLock<CMutex> names(nameMutex);
        first = sessionBank->presets[0];
    }
    CAudioParamWriteContext context;
    CError::logAndDestroy(applyParamData(first.entries, false, true, context, kAllGroups, -1, false));
    // The second pass uses the same flags as setDefaultPreset.
    CError::logAndDestroy(applyParamData(first.entries, true, false, context, kAllGroups, -1, false));
    if (isDefaultPresetLoaded && presetNameParam) {
        // The stored default preset's values hold the program name of the
        // moment it was made; program 0 is named as the preset itself.
        CString prefix, display;
        splitPresetName(first.name, prefix, display);
        CAudioParamWriteContext nameContext;
        presetNameParam->setString(0, 0, display, static_cast<void*>(this), nullptr, nameContext);
        storeProgramName(0, first.name);
    }
    // Without a loaded default preset, the collector's instance-name parameter goes back to its
    // default.
    if (!isDefaultPresetLoaded && collector) {
        CAudioParam* instanceName = collector->getParam(CString("plugin.modMain.instance-name"));
        instanceName->resetToDefault(0, 0, nullptr, context, false);
    }
}

// ---------------------------------------------------------------------------
// A/B comparison
// ---------------------------------------------------------------------------

void CAudioParamRegistry::updateShadowPreset() {
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    // The shadow preset is created on first use.
    if (!shadowPreset) shadowPreset.reset(ownedCreate<CAudioPreset>());
    capturePreset(*shadowPreset, kAllGroups);
    // The undo history is copied into shadowHistory along with the values.
    if (undo) undo->copyHistory(shadowHistory);
}

void CAudioParamRegistry::exchangeShadowPreset() {
    // Swaps the live values and the shadow, so two calls in a row bring back the first state. The
    // first call with no shadow captures the live values as the shadow, so it applies the same
    // values back.
    CScopedLock<CRecursiveMutex> guard(presetMutex);
    if (!shadowPreset) updateShadowPreset();
    COwnedPtr<CAudioPreset> current(ownedCreate<CAudioPreset>());
    capturePreset(*current, kAllGroups);
    // The shadow is applied with no undo record. A failure is logged, and the swap still
    // completes.
    CError::logAndDestroy(applyPreset(*shadowPreset, nullptr, false, kAllGroups));
    if (undo) {
        COwnedPtr<CAudioParamUndoHistory> parked;
        // The live undo history and shadowHistory change places through an empty holder, whose
        // contents are then moved into shadowHistory.
        undo->exchangeHistory(parked, &shadowHistory);
        shadowHistory = static_cast<COwnedPtr<CAudioParamUndoHistory>&&>(parked);
    }
    // The values captured before the apply become the new shadow.
    shadowPreset = static_cast<COwnedPtr<CAudioPreset>&&>(current);
}
