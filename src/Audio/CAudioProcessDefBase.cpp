/*
 * Holds the file-wide hooks for multiband processes, stacked processes and shared stores, reads
 * the attributes common to every process definition, and assembles live processes. buildProcess
 * picks a factory-made process or the definition's own, then configures it from the definition and
 * context. For a top-level build only, it also registers remaps, parameters and filters. It then
 * attaches parameters, places the process in the slot and runs its init. registerParams can also
 * be called on its own with any definition and path.
 */
#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessDefBase)
TRV_CLASS_INFO_END

namespace {

// These hooks stay null until a unit installs them. A null factory makes buildProcess fall back to
// createProcess, and a null provider makes registerParams add no shared parameters.
CAudioProcessDefBase::SpecialFactory sMultibandFactory = nullptr;
CAudioProcessDefBase::SpecialFactory sStackFactory = nullptr;
CAudioProcessDefBase::SharedStoreProvider sSharedStoreProvider = nullptr;

}  // namespace

void CAudioProcessDefBase::setMultibandFactory(SpecialFactory factory) { sMultibandFactory = factory; }
void CAudioProcessDefBase::setStackFactory(SpecialFactory factory) { sStackFactory = factory; }
void CAudioProcessDefBase::setSharedStoreProvider(SharedStoreProvider provider) { sSharedStoreProvider = provider; }
CAudioProcessDefBase::SharedStoreProvider CAudioProcessDefBase::getSharedStoreProvider() { return sSharedStoreProvider; }

CError* CAudioProcessDefBase::init() {
    // The base pass runs first, and its error is returned with this definition's full name as
    // context before any attribute here is read.
    TRV_CHECK_CTX(Super::init(), getFullName());
    mMultibandFreqParam = &getAttrStr("multiband-freq-param");
    mMultibandCountParam = &getAttrStr("multiband-count-param");
    mStackParam = &getAttrStr("stack-param");
    isStacked = getAttrBool("is-stacked");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    stackIndexShift = getAttrInt("stack-index-shift");
    isMultiband = getAttrBool("is-multiband");
    isTerminalWhole = getAttrBool("is-terminal-whole");
    isChannelStack = getAttrBool("is-channel-stack");
    isPrototype = getAttrBool("is-prototype");
    isOutOfOrder = getAttrBool("is-outoforder");
    bypassStateId = getAttrInt("bypass-state-id");
    isCompInput = getAttrBool("is-comp-input");
    const CString& mode = getAttrStr("input-combo-mode");
    inputComboMode = mode.equals("avg") ? kComboAverage : mode.equals("max") ? kComboMaximum : kComboSum;
    // The check comes after every attribute is read, so a rejected definition still has all fields
    // set. buildProcess adds the shift to an unsigned element index; for example, element 3 with
    // shift 2 becomes 5.
    if (stackIndexShift < 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift "
                             "value '%1' specified.",
                             CString::fromInt(stackIndexShift));
    return nullptr;
}

void CAudioProcessDefBase::registerParams(const CAudioProcessDefBase& def, const CString& processPath,
                                          CAudioParamCollector* collector) {
    // Without a collector there is nowhere to register, so both the parameter descriptions and the
    // shared storages are skipped.
    if (!collector) return;
    for (const ParamEntry* entry : def.paramDefs) {
        const CAudioParamInfo& info = entry->param->info;
        // Only parameters flagged persistent, storable or global get their description attached;
        // all others are passed over.
        if (!info.isPersistent && !info.isStorable && !info.isGlobal) continue;
        // entry->path always starts with ".", so "plugin.mod" + ".gain" gives "plugin.mod.gain".
        // With an empty process path the name starts with ".".
        const CString fullName = processPath + entry->path;
        // A name the collector already remaps is skipped, so no description is attached under the
        // old name.
        if (collector->isParamRemapped(fullName)) continue;
        CAudioParamWriteContext context;
        collector->getParam(fullName)->setInfo(&info, nullptr, context);
    }
    for (const SharedStorageEntry* entry : def.sharedStorages) {
        // Each storage asks the provider for the store of its type. With no provider, or a null
        // store, that shared parameter is simply not added.
        CAudioParamSharedStore* store = sSharedStoreProvider ? sSharedStoreProvider(entry->storage->storageType) : nullptr;
        if (!store) continue;
        collector->addSharedParam(processPath + entry->path, store, entry->storage->getDataName());
    }
}

CError* CAudioProcessDefBase::buildProcess(const CAudioProcessDefBase& def, CAudioProcessBase** slot,
                                           const CString* path, CAudioProcessContext* context, std::uint32_t group,
                                           std::uint32_t element, CAudioBlockPool* pool, bool inStack,
                                           bool inMultiband) {
    // A multiband definition takes precedence over a stacked one; the bands
    // and layers themselves are plain processes of the definition's class.
    CAudioProcessBase* process = nullptr;
    // The in-stack and in-multiband flags stop a factory from wrapping its own layers and bands
    // again. A multiband band is built with inMultiband true, so a definition that is also stacked
    // can still get the stack factory for that band.
    if (def.isMultiband && !inMultiband && sMultibandFactory) process = sMultibandFactory(def);
    else if (def.isStacked && !inStack && sStackFactory) process = sStackFactory(def);
    // createProcess is the fallback when no factory applies or a factory returns null.
    if (!process) process = def.createProcess();

    // A null path gives the process an empty path, and remap and parameter names are then resolved
    // against "".
    const CString& processPath = path ? *path : CString::emptyString;
    process->setPath(processPath);
    // setDefinition takes a non-const pointer, while the definition arrives here as const.
    process->setDefinition(const_cast<CAudioProcessDefBase*>(&def));
    process->setContext(context);
    process->setGroup(group);
    process->setInStack(inStack);
    process->setElement(element + std::uint32_t(def.stackIndexShift));
    // Without a context the pool set is null; the block pool passed in is set either way.
    process->setPools(context ? context->poolSet : nullptr, pool);
    process->setInputComboMode(CAudioProcessBase::ComboMode(def.inputComboMode));
    process->setCompInput(def.isCompInput);

    // Only a top-level build registers remaps, parameters and filters. Layers and bands, built
    // with inStack or inMultiband set, skip this whole step.
    if (!inStack && !inMultiband) {
        CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
        CAudioEnv* env = context ? context->env : nullptr;
        for (const CAudioParamRemapDef* remapDef : def.remapDefs) {
            for (const CAudioParamRemapDef::Pair* pair : remapDef->remaps) {
                // Both names resolve against this process's path; for example, "^drymix" against
                // "plugin.modMain.modChorus" gives "plugin.modMain.drymix".
                const CString oldName = resolveParamPath(pair->oldName, processPath);
                const CString newName = resolveParamPath(pair->newName, processPath);
                process->addRemapName(oldName);
                // With an environment, the remap goes to its processRemaps list together with the
                // collector. Otherwise it goes straight to the collector. With neither, only the
                // process records the old name.
                if (env) env->processRemaps.add(collector, oldName, newName);
                else if (collector) collector->addParamRemap(oldName, newName);
            }
        }
        // This runs after the remaps are added, so isParamRemapped already sees this process's own
        // remaps and skips those names.
        registerParams(def, processPath, collector);
        for (const FilterEntry* entry : def.paramFilters) {
            // On a failing filter the new process is deleted and the error returned before the
            // slot is touched, so the old process stays in place.
            if (CError* error = process->addParamFilter(entry->filter, entry->groupPath, def)) {
                delete process;
                return TRV_FRAME_CTX(error, def.getFullName());
            }
        }
    }

    process->attachParams();

    // The old occupant is deleted only here, after every step that can fail without installing the
    // new process.
    delete *slot;
    *slot = process;

    // init runs last, on a process that is already in the slot and has its parameters attached.
    TRV_CHECK_CTX(process->init(), def.getFullName());
    return nullptr;
}
