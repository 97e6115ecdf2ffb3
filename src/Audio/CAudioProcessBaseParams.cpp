// The parameter side of CAudioProcessBase: watches and bindings, the update
// step, timers, parameter filters and remapping registrations.

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CError.h"
#include "Core/CNeverDestroyed.h"

// ---- Watches and bindings ----

void CAudioProcessBase::watchParam(const CString& fullName, const CAudioParamStorage** valueOut,
                                   std::uint32_t* maskOut, bool useAllGroups, bool useAllElements) {
    CAudioParamCollector* collector = mContext ? mContext->paramCollector : nullptr;
    CAudioParamWatch* watch = nullptr;
    if (collector) {
        CAudioParam* parameter = collector->getParamRemapped(fullName);
        CAudioParamStorage* values = nullptr;
        // Without a context or collector the watch is skipped, and the outputs fall back to the
        // shared empty storage with a zero mask. A group or element of -1 asks the parameter for
        // all of them; otherwise only this process's own group and element are watched.
        watch = parameter->addWatch(&values, &mFlags.paramChanged, maskOut, useAllGroups ? -1 : std::int32_t(mGroup),
                                    useAllElements ? -1 : std::int32_t(mElement));
        if (watch) {
            *valueOut = values;
            // The new watch is pushed on the front of the mWatches chain through ownerNext, the
            // chain that updateState and releaseParams walk.
            watch->ownerNext = mWatches;
            mWatches = watch;
            return;
        }
    }
    *valueOut = &emptyValues();
    *maskOut = 0;
}

void CAudioProcessBase::bindParam(const CAudioParamAllocDef& allocDef, const CAudioParamStorage** valueOut,
                                  std::uint32_t* maskOut) {
    // The full name is the process path plus "." plus the parameter name, so path "a.b" with name
    // "gain" gives "a.b.gain".
    CString name = mPath;
    name += ".";
    name += allocDef.getParamName();
    CAudioParamCollector* collector = mContext ? mContext->paramCollector : nullptr;
    // A parameter is watched live when the collector holds a remap for the name, or when the
    // definition's child of that name is persistent, storable or global; otherwise it is bound
    // statically.
    bool live = collector && collector->isParamRemapped(name);
    const CAudioParamDef* paramDef = nullptr;
    if (!live && mDefinition) {
        paramDef = dynamic_cast<const CAudioParamDef*>(mDefinition->findChild(allocDef.getParamName()));
        live = paramDef && (paramDef->info.isPersistent || paramDef->info.isStorable || paramDef->info.isGlobal);
    }
    if (live) {
        watchParam(name, valueOut, maskOut, allocDef.useAllGroups, allocDef.useAllElements);
        return;
    }
    // A static mask is recorded so that updateState can set it to all ones on a forced update and
    // clear it afterwards. The values point at the definition's defaults, or at the empty storage
    // when no definition child matched.
    mStaticMasks.add(maskOut);
    *valueOut = paramDef ? &paramDef->info.defaults : &emptyValues();
}

void CAudioProcessBase::bindParamByIndex(std::int32_t index, const CAudioParamStorage** valueOut,
                                         std::uint32_t* maskOut) {
    if (!mDefinition) return;
    // An index with no entry, or a null entry, leaves the outputs untouched.
    CAudioParamAllocDef* const* allocDef = mDefinition->paramAllocs.findValue(index);
    if (allocDef && *allocDef) bindParam(**allocDef, valueOut, maskOut);
}

// ---- Reading values ----

double CAudioProcessBase::readParamValue(const CAudioParamStorage* storage, std::uint32_t group,
                                         std::uint32_t element, double fallback) {
    if (!storage || !storage->isFormatted()) return fallback;
    const CAudioParamFormat& format = storage->getFormat();
    // Single-group or single-element formats read index 0 whatever is asked.
    const std::int32_t g = format.isSingleGroup ? 0 : std::int32_t(group);
    const std::int32_t e = format.isSingleElement ? 0 : std::int32_t(element);
    // An element size of zero or below counts as one value per element; element e starts at e *
    // size, so element 2 with size 3 reads values[6].
    const std::int32_t size = format.elementSize > 0 ? format.elementSize : 1;
    if (g >= 0 && e >= 0 && e < storage->getElementCount(g)) {
        if (const double* values = storage->getGroupValues(g)) return values[std::size_t(e) * std::size_t(size)];
    }
    // When the element is past the group's count or the group has no values, defaults are used:
    // def[e] when e is within them, else def[0], so element 5 with 2 defaults reads def[0].
    const std::int32_t defaults = storage->getDefValueCount();
    if (defaults <= 0) return fallback;
    const double* def = storage->getDefValues();
    return e >= 0 && e < defaults ? def[e] : def[0];
}

const CAudioParamStorage& CAudioProcessBase::emptyValues() {
    // Built once and never destroyed, so the references handed out by watchParam and bindParam
    // stay valid.
    static CNeverDestroyed<CAudioParamStorage> empty;
    return empty.value;
}

// ---- Remapping registrations ----

void CAudioProcessBase::addRemapName(const CString& oldName) { mRemapNames.addCopy(oldName); }

// ---- Parameter filters ----

CError* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* filterDef, const CString& groupPath,
                                          const CAudioProcessDefBase& processDef) {
    (void)processDef;
    CAudioParamFilter* filter = filterDef->createFilter();
    // A definition that yields no filter is not an error; a null return means success.
    if (!filter) return nullptr;
    CString base = mPath;
    // Source and destination names are resolved against the process path, extended by groupPath
    // when it is given.
    if (!groupPath.isEmpty()) base += groupPath;
    CStringArray srcNames;
    CStringArray dstNames;
    for (const CString* name : filterDef->srcNames)
        *srcNames.addNew() = CAudioProcessDefBaseInit::resolveParamPath(*name, base);
    for (const CString* name : filterDef->dstNames)
        *dstNames.addNew() = CAudioProcessDefBaseInit::resolveParamPath(*name, base);
    CAudioParamCollector* collector = mContext ? mContext->paramCollector : nullptr;
    if (!collector) {
        // Without a collector there is nothing to filter.
        delete filter;
        return nullptr;
    }
    // A failed init deletes the filter and returns the error with the process path as context; on
    // success the filter is attached and kept in mFilters, for releaseParams to delete.
    if (CError* error = filter->init(filterDef, collector, srcNames, dstNames)) {
        delete filter;
        return TRV_FRAME_CTX(error, mPath);
    }
    filter->attach();
    mFilters.add(filter);
    return nullptr;
}

// ---- Timers ----

void CAudioProcessBase::addTimer(double seconds, std::uint8_t* flag) {
    if (!mTimerFree) {
        // Nodes come in pages of kTimerPageNodes; a fresh page is threaded onto the free list and
        // kept in mTimerPages, so it can be freed whole.
        auto* page = static_cast<TimerNode*>(memAlloc(sizeof(TimerNode) * kTimerPageNodes));
        mTimerPages.add(page);
        for (int i = 0; i < kTimerPageNodes; ++i) {
            page[i].next = mTimerFree;
            mTimerFree = &page[i];
        }
    }
    TimerNode* node = mTimerFree;
    mTimerFree = node->next;
    node->remaining = seconds;
    node->flag = flag;
    node->next = nullptr;
    // Appending at the tail keeps timers in the order they were added.
    if (mTimerTail) mTimerTail->next = node;
    else mTimerHead = node;
    mTimerTail = node;
    // Raising paramChanged makes the process go through the update step, where the countdown
    // happens.
    mFlags.paramChanged = 1;
}

int CAudioProcessBase::pendingTimerCount() const {
    int n = 0;
    for (const TimerNode* node = mTimerHead; node; node = node->next) ++n;
    return n;
}

// ---- The update step ----

void CAudioProcessBase::updateState() {
    if (mForceUpdate) {
        // A forced update marks every watched and static mask as fully changed before reconfigure
        // sees them.
        for (CAudioParamWatch* watch = mWatches; watch; watch = watch->ownerNext) *watch->groupMask = 0xFFFFFFFFu;
        for (std::uint32_t* mask : mStaticMasks) *mask = 0xFFFFFFFFu;
    }

    // Seconds per block are the block length over the input sample rate, so 512 samples at 48000
    // Hz give about 0.0107 s.
    const double elapsed = double(mBlockLength) / mInputSampleRate;
    TimerNode* kept = nullptr;
    for (TimerNode* node = mTimerHead; node;) {
        TimerNode* next = node->next;
        // A node fires on the first step after its time reached zero: its flag is set and it
        // returns to the free list. Others are counted down and kept.
        if (node->remaining <= 0.0) {
            *node->flag = 1;
            if (kept) kept->next = next;
            else mTimerHead = next;
            node->next = mTimerFree;
            mTimerFree = node;
        } else {
            node->remaining -= elapsed;
            kept = node;
        }
        node = next;
    }
    // The last kept node becomes the tail, or null when every node fired.
    mTimerTail = kept;

    reconfigure();

    if (mForceUpdate) {
        mForceUpdate = 0;
        for (std::uint32_t* mask : mStaticMasks) *mask = 0;
    }
    // Clearing the masks after reconfigure means each change is reported for one step only.
    for (CAudioParamWatch* watch = mWatches; watch; watch = watch->ownerNext) *watch->groupMask = 0;
    mInputsChanged = 0;
    // paramChanged stays raised while a timer is pending, so the countdown goes on in later
    // blocks.
    mFlags.paramChanged = mTimerHead ? 1 : 0;
}

// ---- Teardown ----

void CAudioProcessBase::releaseParams() {
    while (CAudioParamWatch* watch = mWatches) {
        mWatches = watch->ownerNext;
        watch->parameter->removeWatch(watch);
    }
    mStaticMasks.release();

    CAudioEnv* env = mContext ? mContext->env : nullptr;
    // Remap names are released only when the context has an environment; the list is cleared
    // either way.
    for (const CString* name : mRemapNames)
        if (env) env->processRemaps.release(*name);
    mRemapNames.clear();

    // Filters are deleted in the reverse of the order they were added.
    for (int i = mFilters.count() - 1; i >= 0; --i) delete mFilters[i];
    mFilters.release();

    for (TimerNode* page : mTimerPages) memFree(page);
    mTimerPages.release();
    // All nodes lived in the freed pages, so the list pointers are reset.
    mTimerHead = mTimerTail = mTimerFree = nullptr;
}
