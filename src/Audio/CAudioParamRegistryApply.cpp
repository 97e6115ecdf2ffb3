// Moving values between a registry's members and presets.

#include <cmath>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Core/CError.h"
#include "Core/CScopedLock.h"

namespace {

// A registry batch of the collector, its member-map mutex and, when the
// caller's context collects nothing itself, a change list of the operation:
// taken in that order and given back in reverse on every exit path. The own
// list reaches the collector only through handOver (a failed application
// discards it).
class CApplyScope {
public:
    // Works on a copy of the caller's context, so redirecting its change list below never alters
    // the caller's context. Flushing first makes members offered before the call visible in
    // params.
    CApplyScope(CAudioParamRegistry& registry, const CAudioParamWriteContext& context)
        : work(context), mRegistry(registry) {
        if (mRegistry.collector) mRegistry.collector->beginBatch(CAudioParamCollector::kRegistryBatch);
        mRegistry.paramMapMutex.lock();
        mRegistry.flushPendingParams();
        // Only when the caller's context has neither a change list nor immediate set are the
        // operation's writes gathered in the scope's own list.
        if (!work.changes && !work.immediate) work.changes = &mOwnList;
    }
    // Clearing the own list here drops whatever handOver did not pass on, such as after a failed
    // application. The second flush enters members that findMember or attachDefinition caused to
    // be offered during the operation, before the map mutex is released.
    ~CApplyScope() {
        mOwnList.clear();
        mRegistry.flushPendingParams();
        mRegistry.paramMapMutex.unlock();
        if (mRegistry.collector) mRegistry.collector->endBatch(CAudioParamCollector::kRegistryBatch);
    }
    CApplyScope(const CApplyScope&) = delete;
    CApplyScope& operator=(const CApplyScope&) = delete;

    // Does nothing when the own list is empty, when the caller supplied its own context, or when
    // there is no collector. The destructor clears the own list afterwards in every case.
    void handOver() {
        if (mOwnList.isEmpty() || !mRegistry.collector) return;
        CAudioParamChangeList* list = &mOwnList;
        mRegistry.collector->submitChangeList(list);
    }

    // Declared before mOwnList, but it only takes that list's address in the constructor body,
    // after every member is built.
    CAudioParamWriteContext work;

private:
    CAudioParamRegistry& mRegistry;
    CAudioParamChangeList mOwnList;
};

}  // namespace

// Caller holds paramMapMutex, as flushPendingParams requires. On a miss, the collector is asked
// for the full name (hierarchy prefix plus key); a member it offers to this registry lands in
// pending and is moved into params by the flush. Returns null when there is no collector or
// nothing arrives.
CAudioParam* CAudioParamRegistry::findMember(const CString& key) {
    if (CAudioParam** found = params.findValue(key)) return *found;
    if (!collector) return nullptr;
    collector->getParam(hierarchy + key);
    flushPendingParams();
    CAudioParam** found = params.findValue(key);
    return found ? *found : nullptr;
}

// On error, handOver is skipped and the error is framed with this registry's full name.
CError* CAudioParamRegistry::applyParamData(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                                            CAudioParamWriteContext& context, std::int32_t group,
                                            std::int32_t element, bool lastOfResize) {
    CApplyScope scope(*this, context);
    if (CError* error = applyLocked(data, asReset, includePersistent, scope.work, group, element, lastOfResize))
        return TRV_FRAME_CTX(error, getFullName());
    scope.handOver();
    return nullptr;
}

// Walks data in map order. Entries with no member, or with neither an attached nor a findable
// definition, are dropped. Entries whose member may not be loaded are still recorded, so the
// caller can attach their description. The recorded key and bytes point into data, which must
// outlive entries.
CError* CAudioParamRegistry::checkEntries(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                                          std::int32_t group, CArray<CAudioParamRegistryEntry>& entries) {
    for (auto* node = data.first(); node; node = node->next()) {
        CAudioParam* param = findMember(node->key);
        if (!param) continue;
        CAudioParamLock lock(param, nullptr);
        // findDefinition only looks the description up without attaching it, so nothing is written
        // during the check.
        const CAudioParamInfo* info = param->info ? param->info : param->findDefinition(nameRemaps);
        if (!info) continue;
        const bool isLoaded = isStored(info, includePersistent);
        // Only loadable entries are read. The first that fails ends the walk with its error.
        if (isLoaded) TRV_CHECK(param->checkLoad(node->value, *info, asReset, group));
        entries.add(CAudioParamRegistryEntry{&node->key, param, &node->value, isLoaded});
    }
    return nullptr;
}

CError* CAudioParamRegistry::applyLocked(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                                         CAudioParamWriteContext& work, std::int32_t group, std::int32_t element,
                                         bool lastOfResize) {
    // Descriptions attached on the way write their defaults without undo.
    CAudioParamWriteContext plain = work;
    plain.undo = nullptr;

    // Every member that the data does not name is reset to its description default afterwards. For
    // example, with members A, B and C and data holding only A and B, C is reset. A reset
    // application touches only the named members.
    CMap<CString, CAudioParam*> unset;
    if (!asReset) unset = params;

    // Every entry is read once into a scratch storage before anything is
    // written, descriptions included: a preset with one damaged entry
    // leaves no trace.
    CArray<CAudioParamRegistryEntry> entries;
    TRV_CHECK(checkEntries(data, asReset, includePersistent, group, entries));

    for (const CAudioParamRegistryEntry& entry : entries) {
        if (!asReset) unset.erase(*entry.key);
        CAudioParamLock lock(entry.parameter, nullptr);
        // The definition is attached with undo removed, so the default it writes is not recorded
        // as an undo step. Changes still reach work's list.
        if (!entry.parameter->info) entry.parameter->attachDefinition(nameRemaps, &lock, plain);
        // Members whose flags forbid loading get only their description here.
        if (!entry.isLoaded || !entry.parameter->info) continue;
        TRV_CHECK(entry.parameter->load(*entry.bytes, &lock, asReset, work, group, element, lastOfResize));
    }

    if (asReset) return nullptr;
    for (auto* node = unset.first(); node; node = node->next()) {
        CAudioParam* param = node->value;
        CAudioParamLock lock(param, nullptr);
        if (!param->info) param->attachDefinition(nameRemaps, &lock, plain);
        // Unnamed members are reset only when they would have been loaded. Persistent ones are
        // reset only if includePersistent is set.
        if (!param->info || !isStored(param, includePersistent)) continue;
        param->resetToDescriptionDefault(group, element, lastOfResize, &lock, work);
    }
    // Routing is updated only after a non-reset application, using the same undo data and change
    // list as the writes.
    if (routingProvider) routingProvider->updateRouting(work.undo, work.changes);
    return nullptr;
}

// Takes only the member map, with no collector batch and no change list. The checked entries are
// thrown away.
CError* CAudioParamRegistry::checkParamData(const CAudioPreset::EntryMap& data, bool asReset,
                                            bool includePersistent, std::int32_t group) {
    CScopedLock<CRecursiveMutex> guard(paramMapMutex);
    flushPendingParams();
    CArray<CAudioParamRegistryEntry> entries;
    TRV_CHECK_CTX(checkEntries(data, asReset, includePersistent, group, entries), getFullName());
    return nullptr;
}

// Always returns null. Members are reset as if includePersistent were false, so members that only
// a persistent load would include keep their values.
CError* CAudioParamRegistry::resetParams(CAudioParamWriteContext& context, std::int32_t group, std::int32_t element,
                                         bool lastOfResize) {
    CApplyScope scope(*this, context);
    CAudioParamWriteContext plain = scope.work;
    plain.undo = nullptr;
    for (auto* node = params.first(); node; node = node->next()) {
        CAudioParam* param = node->value;
        CAudioParamLock lock(param, nullptr);
        if (!param->info) param->attachDefinition(nameRemaps, &lock, plain);
        if (!param->info || !isStored(param, false)) continue;
        param->resetToDescriptionDefault(group, element, lastOfResize, &lock, scope.work);
    }
    scope.handOver();
    return nullptr;
}

// The group form keeps only members with formatted values that hold the group and at least one
// element in it. For example, group 2 skips a member with two groups, since its groups are 0 and
// 1.
void CAudioParamRegistry::capturePreset(CAudioPreset& preset, std::int32_t group) {
    preset.clear();
    const bool all = group == kAllGroups;
    if (isMaster) {
        // The preset may be a Session Bank program, whose name the name
        // listener stores under nameMutex alone: read and write it there.
        CScopedLock<CMutex> guard(nameMutex);
        if (sessionBank && currentProgram >= 0 && currentProgram < sessionBank->presets.count()) {
            const CAudioPreset& program = sessionBank->presets[currentProgram];
            // When the preset is the current program itself, its name is left alone instead of
            // being assigned to itself.
            if (&program != &preset) preset.name = program.name;
        } else {
            preset.name = CString();
        }
    } else {
        // Non-master presets are named by the registry id, a colon and the preset-name parameter's
        // string for the group (group 0 when all groups are captured).
        preset.name = id + ":";
        if (presetNameParam) preset.name.append(presetNameParam->getStringValue(all ? 0 : group, 0));
    }

    CScopedLock<CRecursiveMutex> guard(paramMapMutex);
    flushPendingParams();
    for (auto* node = params.first(); node; node = node->next()) {
        CAudioParam* param = node->value;
        CAudioParamLock lock(param, nullptr);
        if (!isStored(param, true)) continue;
        if (!all) {
            if (!param->values.isFormatted() || group < 0 || group >= param->values.getGroupCount() ||
                param->values.getElementCount(group) < 1)
                continue;
        }
        CByteBuffer bytes;
        param->save(bytes, &lock, all ? -1 : group);
        // Replaces any bytes the key already had.
        preset.entries[node->key] = static_cast<CByteBuffer&&>(bytes);
    }
}

// Copies the captured bytes of each persistent member into every other Session Bank program, so
// these values are the same in all programs.
void CAudioParamRegistry::captureBankState(CAudioPreset& preset) {
    capturePreset(preset, kAllGroups);
    if (!sessionBank) return;
    CScopedLock<CRecursiveMutex> guard(paramMapMutex);
    for (auto* node = params.first(); node; node = node->next()) {
        const CAudioParam* param = node->value;
        if (!param->info || !param->info->isPersistent) continue;
        const CByteBuffer* bytes = preset.entries.findValue(node->key);
        if (!bytes) continue;
        for (int i = 0; i < sessionBank->presets.count(); ++i) {
            CAudioPreset& other = sessionBank->presets[i];
            if (&other != &preset) other.entries[node->key] = *bytes;
        }
    }
}

// When data fails to apply, the function returns before the name is touched. When all groups are
// applied, the name parameter is written at group 0.
CError* CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData,
                                         bool includePersistent, std::int32_t group) {
    CAudioParamWriteContext context;
    context.undo = undoData;
    TRV_CHECK_CTX(applyParamData(preset.entries, false, includePersistent, context, group, -1, false), getFullName());
    setPresetName(preset.name, false, true, true, static_cast<void*>(this), undoData, group == kAllGroups ? 0 : group);
    return nullptr;
}

// The current program is read under nameMutex and the mutex is released before storing the name
// and notifying listeners. The parameter receives only the display part of the split name.
void CAudioParamRegistry::setPresetName(const CString& name, bool withUndo, bool storeInProgram, bool writeParam,
                                        void* sender, CAudioParamUndoData* undoData, std::int32_t group) {
    if (isMaster && storeInProgram) {
        std::int32_t program;
        {
            CScopedLock<CMutex> guard(nameMutex);
            program = currentProgram;
        }
        storeProgramName(program, name);
        notifyListeners(sender);
    }
    if (!writeParam || !presetNameParam) return;
    CString prefix, display;
    splitPresetName(name, prefix, display);
    CAudioParamWriteContext context;
    // The registry makes its own undo step only when the caller passes no undo data, asks for undo
    // and an undo object exists.
    if (!undoData && withUndo && undo) {
        CAudioParamUndoData* own = newUndoData(CString("Program name change"));
        context.undo = own;
        presetNameParam->setString(group, 0, display, static_cast<void*>(this), nullptr, context);
        submitUndo(own);
        return;
    }
    context.undo = undoData;
    presetNameParam->setString(group, 0, display, static_cast<void*>(this), nullptr, context);
}

// The work context carries over only the change list and the immediate flag, so enum selections
// record no undo. Values are read with a stride of one element, treating a non-positive size as 1.
void CAudioParamRegistry::applyEnumSelection(const CAudioParamValueBlock& block, CAudioParamWriteContext& context) {
    if (!enumList) return;
    CAudioParamWriteContext work;
    work.changes = context.changes;
    work.immediate = context.immediate;
    const std::int32_t count = enumList->presets.count();
    const std::int32_t esize = block.format.elementSize > 0 ? block.format.elementSize : 1;

    // A value that is no number selects nothing (the write is refused);
    // values far outside the list are clamped to an index outside it, so
    // they reset like any other.
    constexpr std::int32_t kRefused = -2;
    // With four presets: 2.4 picks 2, -0.4 rounds to -0.0 and picks 0, -0.6 becomes -1, 7 becomes
    // 4, and both -1 and 4 reset. NaN and infinities are refused.
    auto indexOf = [count](double value) -> std::int32_t {
        if (!std::isfinite(value)) return kRefused;
        const double rounded = std::round(value);
        if (rounded < 0.0) return -1;
        if (rounded >= double(count)) return count;
        return static_cast<std::int32_t>(rounded);
    };
    // Out-of-range indexes reset the members. Valid ones apply the preset without persistent
    // members. Errors are logged and destroyed, not returned to the caller.
    auto applyOne = [&](std::int32_t index, std::int32_t element, bool last) {
        if (index == kRefused) return;
        CError* error = index < 0 || index >= count
                            ? resetParams(work, block.group, element, last)
                            : applyParamData(enumList->presets[index].entries, false, false, work, block.group,
                                             element, last);
        if (error) {
            CError::log(error);
            CError::destroy(error);
        }
    };

    // A block that does not start at element 0 is ignored. Its first value selects for all
    // elements, and a block with no values resets everything.
    if (!isElementEnum) {
        if (block.first > 0) return;
        const std::int32_t index = block.count > 0 && block.values ? indexOf(block.values[0]) : -1;
        applyOne(index, -1, false);
        return;
    }
    // A resize to zero elements resets every element.
    if (block.resize && block.first == 0 && block.count == 0) {
        applyOne(-1, -1, false);
        return;
    }
    // Value i selects for element first+i, and only the final value of a resizing block is flagged
    // last. With a stride of 2, first 5 and values 3, x, 1, y, element 5 takes preset 3 and
    // element 6 takes preset 1.
    for (std::int32_t i = 0; i < block.count && block.values; ++i) {
        const bool last = block.resize && i == block.count - 1;
        applyOne(indexOf(block.values[std::size_t(i) * std::size_t(esize)]), block.first + i, last);
    }
}
