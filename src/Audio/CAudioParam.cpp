/*
 * Carries every value change of a parameter through one write path. setValues stores a block in
 * values under the parameter's lock and brackets that store with undo records when the values are
 * kept anywhere. publish then hands the block on for the audio copy (or into a change list),
 * informs the program registry, notifies the listeners and runs the filters. The typed writers
 * (setValue, setString, setRawData, setPresetNamesToUser) build a one-element block and enter that
 * path, and writeExtended rewrites a block that starts past its group's end. An unheard write
 * skips publishing and goes straight into audioValues, and the watches, linked under the
 * collector's watch lock, are flagged after each block applied there.
 */
#include "Audio/CAudioParam.h"

#include <cstring>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamFilterHook.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioSpinLock.h"
#include "Core/CBuffer.h"
#include "Core/CScopedLock.h"

// ---------------------------------------------------------------------------
// The write path
// ---------------------------------------------------------------------------

void CAudioParam::setValues(const CAudioParamValueBlock& block, CAudioParamLock* enclosing,
                            CAudioParamWriteContext& context) {
    // The lock lives until return, so the nested setValues of writeExtended and the publish step
    // both run inside the same batch.
    CAudioParamLock lock(this, enclosing);
    // Only a block that starts past its group's end needs extending.
    if (block.first > values.getElementCount(block.group) && writeExtended(block, &lock, context)) return;

    // Undo data brackets the store: recordBefore snapshots the group before applyValues and
    // recordAfter after it; with no recorder in context nothing is recorded.
    const bool recordUndo = context.undo && recordsUndo();
    if (recordUndo) context.undo->recordBefore(getFullName(), block.group, values, false);
    values.applyValues(block);
    if (recordUndo) context.undo->recordAfter(getFullName(), block.group, values, false);
    // toRegistry is true here, so the program registry sees every write made through this path.
    publish(block, &lock, context, true);
}

void CAudioParam::setExistingValue(const CAudioParamValueBlock& block, CAudioParamLock* enclosing,
                                   CAudioParamWriteContext& context) {
    CAudioParamLock lock(this, enclosing);
    // No bounds, format or resize checks and no undo: the caller guarantees that the element
    // exists and that the layout is one float per element, so only values[0] is stored.
    values.getGroupValues(block.group)[block.first] = block.values[0];
    publish(block, &lock, context, true);
}

bool CAudioParam::writeIsUnheard(const void* source) const {
    // The direct audio write needs a collector, and any filter or a program registry would have to
    // see the block, so such writes are never unheard.
    if (!collector || filters.count() != 0 || programRegistry) return false;
    const CMap<CAudioParamListener*, std::int32_t>* table = listeners;
    // No listener table means no listener at all.
    if (!table) return true;
    // Mostly one listener: the exported parameter that writes.
    if (table->count() == 1) {
        const CAudioParamListener* only = table->first()->key;
        // A listener whose ownSource is null hears every source, so it makes the write heard.
        return only->ownSource && only->ownSource == source;
    }
    // With several listeners, the write is unheard only when each one has source as its own
    // source; for example, one listener matching and one with a null ownSource give false.
    for (auto* node = table->first(); node; node = node->next())
        if (!node->key->ownSource || node->key->ownSource != source) return false;
    return true;
}

void CAudioParam::setUnheardValue(std::int32_t group, std::int32_t element, double value, const void* source) {
    // The main copy is stored first, then the same number goes into audioValues; nothing is
    // queued, recorded for undo or notified.
    values.getGroupValues(group)[element] = value;
    CAudioParamValueBlock block;
    block.group = group;
    block.first = element;
    block.count = 1;
    block.resize = false;
    block.source = const_cast<void*>(source);
    block.format = values.getFormat();
    // values points at the caller's local number, which is valid only while applyAudioBlock runs
    // below.
    block.values = &value;
    block.data = &values.getData();
    // The watch lock serialises this write with the collector's hand-off and with watch list
    // changes, as applyAudioBlock requires.
    CAudioSpinLockGuard guard(collector->watchLock());
    applyAudioBlock(block);
}

bool CAudioParam::writeExtended(const CAudioParamValueBlock& block, CAudioParamLock* lock,
                                CAudioParamWriteContext& context) {
    // Whole-storage blocks, negative groups and negative counts are never extended; the caller
    // then applies the block unchanged.
    if (block.group == CAudioParamValueBlock::kWholeStorage || block.group < 0 || block.count < 0) return false;
    const std::int32_t cur = values.getElementCount(block.group);
    if (block.first <= cur) return false;
    const CAudioParamFormat& format = block.format;
    if (!format.isValid()) return false;
    const std::int64_t esize = format.elementSize;
    // count covers the gap plus the block: a group of 3 elements and a block of 2 at element 5
    // give 2 + (5 - 3) = 4 elements, written from element 3.
    const std::int64_t count = std::int64_t(block.count) + (block.first - cur);
    // A block no storage could hold is passed on as it is (the storage
    // ignores it).
    if ((std::int64_t(cur) + count) * esize > CAudioParamValueBlock::kMaxValues) return false;

    // The gap takes the storage's default elements when they have the
    // block's layout, else zeros (no item).
    const bool sameLayout = values.isFormatted() && values.getFormat().elementSize == format.elementSize &&
                            values.getFormat().dataType == format.dataType;
    // For item formats, each element is one id held in its first double, so gap elements take ids
    // made by store.copyItem from the default element's id and values' data.
    const bool items = format.hasItems();
    CAudioParamData store;
    // store starts from the block's own items, and it becomes the extended block's data below.
    if (items && block.data) store = *block.data;

    CBuffer<double> buffer;
    // The buffer holds count * esize doubles; for example, 4 elements of size 2 give 8.
    buffer.allocate(std::uint32_t(count * esize));
    double* out = buffer.data();
    // Fills one element of esize doubles per gap index j, moving out by esize each time; after the
    // loop, out points at where the block's own values go.
    for (std::int32_t j = cur; j < block.first; ++j, out += esize) {
        // Default elements are used only when the storage's layout matches the block's; otherwise
        // gap elements are zero.
        const double* def = sameLayout ? values.getDefElement(j) : nullptr;
        if (items) {
            out[0] = def ? store.copyItem(CAudioParamValueBlock::idOf(def[0]), values.getData()) : 0.0;
        } else if (def) {
            std::memcpy(out, def, std::size_t(esize) * sizeof(double));
        } else {
            for (std::int64_t k = 0; k < esize; ++k) out[k] = 0.0;
        }
    }
    const std::size_t tail = std::size_t(block.count) * std::size_t(esize);
    // A block without values writes zeros for its own elements as well.
    if (block.values) std::memcpy(out, block.values, tail * sizeof(double));
    else
        for (std::size_t k = 0; k < tail; ++k) out[k] = 0.0;

    CAudioParamValueBlock extended = block;
    extended.first = cur;
    extended.count = static_cast<std::int32_t>(count);
    extended.values = buffer.data();
    if (items) extended.data = &store;
    // Re-enters setValues with first equal to the group's end, so the extension test there fails
    // and the whole range is applied, recorded and published once.
    setValues(extended, lock, context);
    return true;
}

bool CAudioParam::recordsUndo() {
    if (!info) return false;
    // Storable or persistent values always get undo data.
    if (info->isStorable || info->isPersistent) return true;
    if (!info->isGlobal) return false;
    // Global-only values get undo data only when some owning registry stores them; registryMutex
    // guards the registries array during the scan.
    CScopedLock<CRecursiveMutex> guard(registryMutex);
    for (int i = 0; i < registries.count(); ++i)
        if (registries[i]->isStored(info, false)) return true;
    return false;
}

void CAudioParam::publish(const CAudioParamValueBlock& block, CAudioParamLock* lock, CAudioParamWriteContext& context,
                          bool toRegistry) {
    // Only one hand-off happens: a change list in context collects the block, else a collector
    // queues it, else a write with no collector goes straight into audioValues when immediate.
    if (context.changes) context.changes->append(new CAudioParamChange(this, block));
    else if (collector) collector->queueChange(this, block, context.immediate);
    else if (context.immediate) applyAudioBlock(block);

    if (toRegistry && programRegistry) programRegistry->applyEnumSelection(block, context);
    // Listeners receive the block's source, which lets one ignore its own writes; writeIsUnheard
    // relies on this.
    if (collector) collector->notifyListeners(CAudioParamUpdateInfo{block.source, this, &block, lock, &context});
    // Indexed: a filter may not change the list, but the list may grow
    // while one runs (a filter added from a listener).
    for (int i = 0; i < filters.count(); ++i) filters[i]->runFilter(lock, block, context);
}

void CAudioParam::setValue(std::int32_t group, void* source, CAudioParamLock* enclosing, double value) {
    CAudioParamLock lock(this, enclosing);
    // Only formatted float parameters take a number; any other parameter returns without writing.
    if (!values.isFormatted() || values.getFormat().dataType != CAudioParamFormat::kTypeFloat) return;
    const CAudioParamFormat& format = values.getFormat();
    const std::int32_t esize = format.elementSize;

    // One element: the value first; a wider element keeps the rest of what
    // element 0 holds now (or the default element), so that nothing is read
    // past the single value given.
    CBuffer<double> element;
    element.allocate(std::uint32_t(esize));
    element[0] = value;
    if (esize > 1) {
        // Reads element 0 of the group when it exists, else default element 0; for example, an
        // element (1, 2, 3) written with 7 becomes (7, 2, 3).
        const double* current =
            values.getElementCount(group) > 0 ? values.getGroupValues(group) : values.getDefElement(0);
        for (std::int32_t k = 1; k < esize; ++k) element[std::size_t(k)] = current ? current[k] : 0.0;
    }

    CAudioParamValueBlock block;
    block.group = group;
    block.first = 0;
    block.count = 1;
    // resize is set because the group is meant to end up holding just this one element.
    block.resize = true;
    block.source = source ? source : this;
    block.format = format;
    block.values = element.data();
    block.data = &values.getData();
    CAudioParamWriteContext context;
    setValues(block, &lock, context);
}

namespace {

// Writes the item id of store into one element of a parameter that holds
// items of dataType. The caller's store outlives the lock taken here, so
// that it goes only after the write has ended.
void writeItem(CAudioParam& param, std::int32_t dataType, std::int32_t group, std::int32_t element,
               const double& id, const CAudioParamData& store, void* source, CAudioParamLock* enclosing,
               CAudioParamWriteContext& context) {
    CAudioParamLock lock(&param, enclosing);
    // A missing description or a different data type makes the call write nothing; the check runs
    // under the lock taken just above.
    if (!param.info || param.info->dataType != dataType) return;
    CAudioParamValueBlock block;
    block.group = group;
    block.first = element;
    block.count = 1;
    block.resize = false;
    block.source = source ? source : &param;
    block.format = param.info->getFormat();
    block.values = &id;
    block.data = &store;
    param.setValues(block, &lock, context);
}

}  // namespace

void CAudioParam::setString(std::int32_t group, std::int32_t element, const CString& text, void* source,
                            CAudioParamLock* enclosing, CAudioParamWriteContext& context) {
    CAudioParamData store;
    // The text goes into a local store, and its id becomes the element's value; the store travels
    // with the block as its data.
    const double id = store.addString(text);
    writeItem(*this, CAudioParamFormat::kTypeString, group, element, id, store, source, enclosing, context);
}

void CAudioParam::setRawData(std::int32_t group, std::int32_t element, CByteBuffer&& data, void* source,
                             CAudioParamLock* enclosing, CAudioParamWriteContext& context) {
    CAudioParamData store;
    // The bytes are moved into the local store, and only their id is written into the element.
    const double id = store.addRaw(static_cast<CByteBuffer&&>(data));
    writeItem(*this, CAudioParamFormat::kTypeRaw, group, element, id, store, source, enclosing, context);
}

CString CAudioParam::getStringValue(std::int32_t group, std::int32_t element) {
    // The text is read under mutex; an unformatted storage reads id 0.
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (!info || info->dataType != CAudioParamFormat::kTypeString) return CString();
    double v = 0.0;
    if (values.isFormatted()) {
        if (element >= 0 && element < values.getElementCount(group)) {
            v = values.getGroupValues(group)[element];
        } else {
            // Out-of-range elements, negative ones included, fall back to the default element of
            // that index.
            const double* def = values.getDefElement(element);
            v = def ? def[0] : 0.0;
        }
    }
    return values.getData().getString(CAudioParamValueBlock::idOf(v));
}

// ---------------------------------------------------------------------------
// Filters and registries
// ---------------------------------------------------------------------------

void CAudioParam::addFilter(CAudioParamFilterHook* filter, CAudioParamLock* enclosing) {
    CAudioParamLock lock(this, enclosing);
    // The filter is kept even without a description; only its first run is skipped then.
    filters.add(filter);
    if (!info) return;

    // The first run sees the current state as written blocks; being
    // immediate, what it writes reaches its destinations' audio copies at
    // once. The default elements' ids name items of values' store.
    CAudioParamWriteContext context;
    context.immediate = true;
    const CAudioParamFormat format = info->getFormat();
    // An element size of zero or less counts as 1, so the division below never divides by zero.
    const std::int32_t esize = format.elementSize > 0 ? format.elementSize : 1;
    CAudioParamValueBlock block;
    block.group = CAudioParamValueBlock::kWholeStorage;
    block.first = 0;
    // The defaults run first as one whole-storage block; for example, 6 default values of element
    // size 2 give count 3.
    block.count = values.getDefValueCount() / esize;
    block.resize = true;
    block.source = this;
    block.format = format;
    block.values = values.getDefValues();
    block.data = &values.getData();
    filter->runFilter(&lock, block, context);
    // Then each group runs as its own block; an empty group passes count 0 and null values.
    for (std::int32_t g = 0; g < values.getGroupCount(); ++g) {
        block.group = g;
        block.count = values.getElementCount(g);
        block.values = block.count > 0 ? values.getGroupValues(g) : nullptr;
        filter->runFilter(&lock, block, context);
    }
}

void CAudioParam::removeFilter(CAudioParamFilterHook* filter, CAudioParamLock* enclosing) {
    CAudioParamLock lock(this, enclosing);
    const int index = filters.indexOf(filter);
    if (index >= 0) filters.remove(index);
}

void CAudioParam::addOwningRegistry(CAudioParamRegistryBase* registry) {
    CScopedLock<CRecursiveMutex> guard(registryMutex);
    // Adding a registry that is already present does nothing.
    if (registries.indexOf(registry) < 0) registries.add(registry);
}

void CAudioParam::removeOwningRegistry(CAudioParamRegistryBase* registry) {
    CScopedLock<CRecursiveMutex> guard(registryMutex);
    const int index = registries.indexOf(registry);
    if (index >= 0) registries.remove(index);
}

void CAudioParam::setPresetNamesToUser(CAudioParamLock* lock, std::int32_t group, CAudioParamUndoRecorder* undo) {
    (void)lock;  // the caller holds this parameter's lock
    // registryMutex guards the scan, while each name parameter is locked on its own, in a fresh
    // batch (null enclosing).
    CScopedLock<CRecursiveMutex> guard(registryMutex);
    for (int i = 0; i < registries.count(); ++i) {
        CAudioParamRegistryBase* registry = registries[i];
        CAudioParam* nameParam = registry->presetNameParam;
        if (!nameParam || !info) continue;
        // Skips registries that do not store this parameter: it must be storable, or global in a
        // registry that stores global parameters.
        if (!info->isStorable && !(registry->isGlobalParamStorable && info->isGlobal)) continue;

        CAudioParamLock nameLock(nameParam, nullptr);
        const CAudioParamInfo* nameInfo = nameParam->info;
        if (!nameInfo || nameInfo->dataType != CAudioParamFormat::kTypeString) continue;
        const CAudioParamStorage& nameValues = nameParam->values;
        double v = 0.0;
        // Reads the current name like getStringValue for element 0, falling back to the default
        // element; a name that already reads "User" is left alone, so no change or undo entry is
        // made.
        if (nameValues.isFormatted()) {
            if (nameValues.getElementCount(group) > 0) {
                v = nameValues.getGroupValues(group)[0];
            } else {
                const double* def = nameValues.getDefElement(0);
                v = def ? def[0] : 0.0;
            }
        }
        if (nameValues.getData().getString(CAudioParamValueBlock::idOf(v)) == "User") continue;

        CAudioParamData store;
        const double id = store.addString(CString("User"));
        CAudioParamValueBlock block;
        block.group = group;
        block.first = 0;
        block.count = 1;
        block.resize = false;
        block.source = this;
        block.format = nameInfo->getFormat();
        block.values = &id;
        block.data = &store;
        CAudioParamWriteContext context;
        context.undo = undo;
        // The name belongs to the edit's undo step: an undo that restores
        // the values restores the name they had (a scheme's, say). A
        // registry's own name parameter is not among its stored ones, so
        // its write does not record itself.
        const bool recordHere = undo && !nameParam->recordsUndo();
        // The before and after snapshots bracket the name's write the same way setValues brackets
        // a write of its own.
        if (recordHere) undo->recordBefore(nameParam->getFullName(), group, nameParam->values, false);
        nameParam->setValues(block, &nameLock, context);
        if (recordHere) undo->recordAfter(nameParam->getFullName(), group, nameParam->values, false);
    }
}

// ---------------------------------------------------------------------------
// Watches
// ---------------------------------------------------------------------------

CAudioParamWatch* CAudioParam::addWatch(CAudioParamStorage** audioValuesOut, std::uint8_t* changed,
                                        std::uint32_t* groupMask, std::int32_t group, std::int32_t element) {
    // Without a collector there is no watch pool or watch lock, so no watch is made.
    if (!collector) return nullptr;
    CAudioParamWatch* watch = collector->takeWatchRecord();
    {
        CAudioSpinLockGuard guard(collector->watchLock());
        watch->parameter = this;
        watch->changed = changed;
        watch->groupMask = groupMask;
        watch->group = group;
        watch->element = element;
        watch->ownerNext = nullptr;
        watch->next = nullptr;
        // Appends at the tail under the watch lock, so flagWatches, which runs under the same
        // lock, never meets a half-linked list.
        watch->previous = lastWatch;
        if (lastWatch) lastWatch->next = watch;
        else firstWatch = watch;
        lastWatch = watch;

        std::uint32_t mask = 0;
        if (audioValues.isFormatted()) {
            const std::int32_t n = audioValues.getGroupCount();
            // Group -1 sets one bit per group that the audio copy holds, all 32 bits from 32
            // groups up; for example, 3 groups give 0b111. A single group in range gets its own
            // bit, and any other leaves the mask 0.
            if (group == -1) mask = n >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << n) - 1u;
            else if (group >= 0 && group < n) mask = std::uint32_t(1) << (group % 32);
        }
        *groupMask = mask;
    }
    if (audioValuesOut) *audioValuesOut = &audioValues;
    return watch;
}

void CAudioParam::removeWatch(CAudioParamWatch* watch) {
    if (!watch || !collector) return;
    {
        CAudioSpinLockGuard guard(collector->watchLock());
        CAudioParam* owner = watch->parameter;
        // Unlinks the watch from its owner's list; a head or tail watch moves the owner's first or
        // last pointer.
        if (watch->previous) watch->previous->next = watch->next;
        else owner->firstWatch = watch->next;
        if (watch->next) watch->next->previous = watch->previous;
        else owner->lastWatch = watch->previous;
        watch->previous = watch->next = nullptr;
    }
    // The record goes back to the pool only after the watch lock is released.
    collector->returnWatchRecord(watch);
}

void CAudioParam::applyAudioBlock(const CAudioParamValueBlock& block) {
    audioValues.applyValues(block);
    flagWatches(block);
}

void CAudioParam::flagWatches(const CAudioParamValueBlock& block) {
    const bool whole = block.group == CAudioParamValueBlock::kWholeStorage;
    // A whole-storage block sets all bits; otherwise the group's bit is taken modulo 32 and made
    // non-negative, so group -1 gives bit 31 and group 33 gives bit 1.
    const std::uint32_t mask = whole ? 0xFFFFFFFFu : std::uint32_t(1) << (((block.group % 32) + 32) % 32);
    const std::int64_t end = std::int64_t(block.first) + block.count;
    for (CAudioParamWatch* watch = firstWatch; watch; watch = watch->next) {
        if (!whole) {
            // A group matches by equality, by a watch on every group (-1), or by a single-group
            // format written at group 0.
            const bool groupMatches = watch->group == block.group || watch->group == -1 ||
                                      (block.format.isSingleGroup && block.group == 0);
            if (!groupMatches) continue;
            // An element matches a watch on every element, a single-element format written from
            // element 0, or an index in [first, end); a resizing block counts every element from
            // first on.
            const bool elementMatches = watch->element == -1 || (block.format.isSingleElement && block.first == 0) ||
                                        (watch->element >= block.first && (block.resize || watch->element < end));
            if (!elementMatches) continue;
        }
        *watch->changed = 1;
        *watch->groupMask = mask;
    }
}
