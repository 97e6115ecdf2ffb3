/*
 * Implements the collector's parameter table, name remapping, registry offers, listener filing and
 * notification, and the bridge between a shared parameter and an application-data store. getParam
 * creates a parameter on first request and offers it to the registries once bindRegistries has
 * run. bindRegistries offers every existing parameter once, then calls each registry's bind step
 * outside the collector mutex. Listeners are filed under both the parameter's mutex and the
 * notifier mutex, and notifyListeners walks them by address so that a listener may attach or
 * detach during the walk. CSharedParam copies group 0, element 0 between a parameter and a store
 * item in both directions, with store writes deferred to the end of the outermost batch.
 */
#include "Audio/CAudioParamCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CScopedLock.h"

TRV_CLASS_INFO_BEGIN(CAudioParamCollector)
TRV_CLASS_INFO_END

CAudioParamCollector::CAudioParamCollector() = default;

CAudioParamCollector::~CAudioParamCollector() {
    // Shared parameters go first (they detach from this notifier and from
    // their stores), before anything they could reach.
    while (!mSharedParams.isEmpty()) {
        CSharedParam* shared = mSharedParams.last();
        mSharedParams.removeLast();
        delete shared;
    }
    // Notifications still pending are freed without being delivered.
    CPendingNotification* pending = mPendingFirst;
    mPendingFirst = mPendingLast = nullptr;
    while (pending) {
        CPendingNotification* next = pending->next;
        memFree(pending);
        pending = next;
    }
    {
        // With limit -1 every given-back record is freed, the recycled ones included, under the
        // queue mutex that freeAppliedLocked requires.
        CScopedLock<CRecursiveMutex> queue(mQueueMutex);
        freeAppliedLocked(-1);
    }
    // Each slot is swapped to null before its list is deleted, so no slot keeps a pointer to a
    // deleted list.
    deleteList(mChangeList.exchange(nullptr));
    deleteList(mSpareLists[0].exchange(nullptr));
    deleteList(mSpareLists[1].exchange(nullptr));
}

CError* CAudioParamCollector::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    TRV_CHECK_CTX(findObjectByAttr<CAudioEnv>(&mEnv, CString("env"), true), getFullName());
    // A collector starts unbound, with both batch counters at zero; the counters are reset under
    // the batch spin lock.
    mBound = false;
    CAudioSpinLockGuard guard(mBatchLock);
    mRegistryBatchCount = 0;
    mParamBatchCount = 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

CAudioParam* CAudioParamCollector::getParam(const CString& fullName) {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    auto* node = mParams.findOrInsert(fullName);
    CAudioParam* parameter = &node->value;
    // A null collector marks a node findOrInsert has just made; name then points at the map's own
    // key, which stays where it is.
    if (parameter->collector) return parameter;
    parameter->name = &node->key;
    parameter->collector = this;
    if (mBound) offerParam(node->key, parameter);
    return parameter;
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& fullName) {
    // Entries never form a cycle (addParamRemap refuses them); the walk is
    // bounded all the same.
    const CString* current = &fullName;
    // Each step follows one entry; count + 1 steps cover any chain without a cycle. Example: with
    // a->b and b->c, steps run 2, 1, 0: a to b, b to c, then c has no entry and the loop breaks.
    for (std::int32_t steps = mRemaps.count(); steps >= 0; --steps) {
        const CString* next = mRemaps.findValue(*current);
        if (!next) break;
        current = next;
    }
    return getParam(*current);
}

bool CAudioParamCollector::isParamRemapped(const CString& fullName) const {
    const CString* next = mRemaps.findValue(fullName);
    // A name mapped to itself does not count as remapped.
    return next && *next != fullName;
}

bool CAudioParamCollector::addParamRemap(const CString& oldName, const CString& newName) {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    // A pair entered before (a process built again) leaves the table as it
    // is: readers look it up without the mutex.
    if (const CString* entered = mRemaps.findValue(oldName); entered && *entered == newName) return true;
    // Walks the chain from newName; reaching oldName means the entry would close a cycle. Example:
    // with b->a entered, addParamRemap(a, b) starts at b, moves to a and returns false.
    const CString* current = &newName;
    for (std::int32_t steps = mRemaps.count() + 1; steps >= 0 && current; --steps) {
        if (*current == oldName) return false;
        current = mRemaps.findValue(*current);
    }
    // Replaces any earlier target of oldName.
    mRemaps[oldName] = newName;
    return true;
}

void CAudioParamCollector::adoptParam(CAudioParam* parameter, const CString* fullName) {
    // A parameter that already has a collector, or comes without a name, is left alone; the name
    // pointer is stored as given, so it must stay valid as long as the parameter.
    if (!parameter || parameter->collector || !fullName) return;
    CScopedLock<CRecursiveMutex> guard(mMutex);
    parameter->name = fullName;
    parameter->collector = this;
    if (mBound) offerParam(*fullName, parameter);
}

std::int32_t CAudioParamCollector::getParamCount() {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    return mParams.count();
}

// ---------------------------------------------------------------------------
// Registries
// ---------------------------------------------------------------------------

void CAudioParamCollector::offerParam(const CString& fullName, CAudioParam* parameter) {
    // Enumerated registries are asked in list order, longest prefix first, and the first that
    // accepts ends the offer; only when none accepts does every non-enumerated registry get the
    // parameter, whatever each answers.
    for (int i = 0; i < mRegistryList.count(); ++i) {
        CAudioParamRegistryBase* registry = mRegistryList[i];
        if (registry->isEnumerated && registry->offerParam(fullName, parameter)) return;
    }
    for (int i = 0; i < mRegistryList.count(); ++i) {
        CAudioParamRegistryBase* registry = mRegistryList[i];
        if (!registry->isEnumerated) registry->offerParam(fullName, parameter);
    }
}

void CAudioParamCollector::rebuildRegistryList() {
    mRegistryList.clear();
    // Walking the table from its last key back puts the greatest hierarchy lengths first;
    // registries of one length keep the order they were added in.
    for (auto* node = mRegistryTable.last(); node; node = node->previous())
        mRegistryList.addList(node->value.data(), node->value.count());
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryBase* registry) {
    if (!registry) return;
    CScopedLock<CRecursiveMutex> guard(mMutex);
    // Filed by the length of the hierarchy string; the flat list is rebuilt after every change.
    mRegistryTable[registry->hierarchy.length()].add(registry);
    rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryBase* registry) {
    if (!registry) return;
    CScopedLock<CRecursiveMutex> guard(mMutex);
    CArray<CAudioParamRegistryBase*>* entry = mRegistryTable.findValue(registry->hierarchy.length());
    // A registry not found under its length leaves the table unchanged.
    if (!entry) return;
    const int index = entry->indexOf(registry);
    if (index >= 0) entry->remove(index);
    rebuildRegistryList();
}

CAudioParamRegistryBase* CAudioParamCollector::findRegistry(const CString& fullName) {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    // Linear search; the first registry whose object name matches is returned.
    for (int i = 0; i < mRegistryList.count(); ++i)
        if (mRegistryList[i]->getFullName() == fullName) return mRegistryList[i];
    return nullptr;
}

void CAudioParamCollector::bindRegistries() {
    CArray<CAudioParamRegistryBase*> registries;
    {
        CScopedLock<CRecursiveMutex> guard(mMutex);
        // mBound is set under the mutex before the offers, so a second call returns at once and
        // getParam offers each later parameter itself.
        if (mBound) return;
        mBound = true;
        for (auto* node = mParams.first(); node; node = node->next()) offerParam(node->key, &node->value);
        // The bind steps run on this copy, so registries added or removed meanwhile do not change
        // the array being walked.
        registries = mRegistryList;
    }
    // Outside the collector mutex: binding applies a registry's initial
    // preset under its preset mutex, and a registry holding that mutex looks
    // parameters up in the collector (preset mutex before collector mutex).
    for (int i = 0; i < registries.count(); ++i) registries[i]->bindParams();
}

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

void CAudioParamCollector::attachListener(CAudioParamListener* listener, CAudioParam* parameter) {
    if (!listener || !parameter) return;
    // Parameter mutex first, notifier mutex second, as in detachListener; notifyListeners relies
    // on the parameter mutex alone.
    CScopedLock<CRecursiveMutex> writes(parameter->mutex);
    CScopedLock<CRecursiveMutex> guard(mNotifierMutex);
    CMap<CAudioParamListener*, std::int32_t>& table = mListeners[parameter];
    // findOrInsert makes a second attach of the same listener do nothing.
    table.findOrInsert(listener);
    // Map nodes stay where they are while others come and go.
    parameter->listeners = &table;
}

void CAudioParamCollector::detachListener(CAudioParamListener* listener, CAudioParam* parameter) {
    if (!listener || !parameter) return;
    CScopedLock<CRecursiveMutex> writes(parameter->mutex);
    CScopedLock<CRecursiveMutex> guard(mNotifierMutex);
    auto* entry = mListeners.find(parameter);
    if (!entry) return;
    entry->value.erase(listener);
    // When the last listener leaves, the parameter's pointer is nulled before its table entry is
    // erased, so no notification reads the erased table.
    if (entry->value.count() > 0) return;
    parameter->listeners = nullptr;
    mListeners.eraseNode(entry);
}

void CAudioParamCollector::notifyListeners(const CAudioParamUpdateInfo& info) {
    // The caller holds the parameter's mutex, and its listener table changes
    // only under that mutex: no other thread can change it meanwhile, but a
    // listener called here may attach or detach (itself or others). So the
    // table is read without the notifier mutex, and the next listener is the
    // first filed above the last one called.
    CAudioParam* parameter = info.parameter;
    // Example: listeners at addresses 10 and 30; after 10 is called, a listener at 20 attached
    // meanwhile is found next, then 30; one detached before its turn is not found.
    bool started = false;
    std::uintptr_t last = 0;
    for (;;) {
        // Re-read each round: a listener may have removed the parameter's last entry, leaving
        // listeners null.
        const CMap<CAudioParamListener*, std::int32_t>* listeners = parameter ? parameter->listeners : nullptr;
        if (!listeners) return;
        CAudioParamListener* next = nullptr;
        for (auto* node = listeners->first(); node; node = node->next()) {
            if (!started || reinterpret_cast<std::uintptr_t>(node->key) > last) {
                next = node->key;
                break;
            }
        }
        if (!next) return;
        started = true;
        last = reinterpret_cast<std::uintptr_t>(next);
        // A listener skips writes whose source is its own, except whole-storage writes, which it
        // receives like any other.
        if (next->ownSource && next->ownSource == info.source && info.block &&
            info.block->group != CAudioParamValueBlock::kWholeStorage)
            continue;
        next->onParamUpdate(info);
    }
}

// ---------------------------------------------------------------------------
// Shared parameters
// ---------------------------------------------------------------------------

CAudioParamCollector::CSharedParam* CAudioParamCollector::addSharedParam(const CString& paramName,
                                                                         CAudioParamSharedStore* store,
                                                                         const CString& dataName) {
    CSharedParam* shared;
    {
        CScopedLock<CRecursiveMutex> guard(mMutex);
        // start runs after the collector mutex is released; getParam takes that mutex itself.
        shared = new CSharedParam(this, store, dataName);
        mSharedParams.add(shared);
    }
    shared->start(getParam(paramName));
    return shared;
}

CAudioParamCollector::CSharedParam::CSharedParam(CAudioParamCollector* owner, CAudioParamSharedStore* sharedStore,
                                                 const CString& itemName)
    : collector(owner), store(sharedStore), dataName(itemName) {}

CAudioParamCollector::CSharedParam::~CSharedParam() {
    // A parameter never started has nothing to detach.
    if (!mAttached) return;
    collector->detachListener(this, parameter);
    if (store) store->detachItemListener(this);
}

void CAudioParamCollector::CSharedParam::start(CAudioParam* param) {
    parameter = param;
    {
        CAudioParamLock lock(parameter, nullptr);
        const CAudioParamInfo* info = parameter->info;
        const CAudioParamStorage& values = parameter->values;
        // The default text comes from the first default value: a text parameter's stored string,
        // or a float formatted by its first converter; other types keep an empty default.
        if (values.isFormatted() && values.getDefValueCount() > 0) {
            const double first = values.getDefValues()[0];
            const std::int32_t dataType = values.getFormat().dataType;
            if (dataType == CAudioParamFormat::kTypeString) {
                defaultText = values.getData().getString(CAudioParamValueBlock::idOf(first));
            } else if (dataType == CAudioParamFormat::kTypeFloat && info && info->converters.count() > 0 &&
                       info->converters[0]) {
                defaultText = info->converters[0]->valueToText(*info, 0, &values.getData(),
                                                                CAudioParamConverter::kFormFull, first);
            }
        }
        collector->attachListener(this, parameter);
        // Set so that the destructor detaches this object.
        mAttached = true;
    }
    // The store's listener is attached with no parameter locked (a store
    // notification in progress may be waiting for this parameter), then the
    // stored value is read; a write in between reloads once more.
    if (store) store->attachItemListener(this, dataName);
    reload();
}

void CAudioParamCollector::CSharedParam::reload() {
    // Without a parameter or store, or for an unformatted parameter, nothing is read.
    if (!parameter || !store) return;
    CAudioParamLock lock(parameter, nullptr);
    const CAudioParamStorage& values = parameter->values;
    if (!values.isFormatted()) return;
    CAudioParamWriteContext context;
    switch (values.getFormat().dataType) {
        case CAudioParamFormat::kTypeFloat: {
            const CAudioParamInfo* info = parameter->info;
            if (!info || info->converters.count() < 1 || !info->converters[0]) return;
            const CString text = store->readString(dataName, defaultText);
            bool ok = false;
            const double value = info->converters[0]->textToValue(*info, 0, text, &ok);
            // Text the converter rejects (ok false) leaves the parameter as it is; a write made
            // here carries this object as source, so onParamUpdate ignores it and nothing echoes
            // back to the store.
            if (ok) parameter->setValue(0, this, &lock, value);
            break;
        }
        case CAudioParamFormat::kTypeString:
            // A missing item reads as defaultText, so a text parameter falls back to its default.
            parameter->setString(0, 0, store->readString(dataName, defaultText), this, &lock, context);
            break;
        case CAudioParamFormat::kTypeRaw: {
            CByteBuffer bytes;
            store->read(dataName, bytes, CAudioParamSharedStore::kRawChunkId);
            // An empty read writes nothing, so a missing raw item leaves the parameter's data as
            // it is.
            if (bytes.size() > 0)
                parameter->setRawData(0, 0, static_cast<CByteBuffer&&>(bytes), this, &lock, context);
            break;
        }
        default:
            break;
    }
}

void CAudioParamCollector::CSharedParam::onParamUpdate(const CAudioParamUpdateInfo& info) {
    // Writes made by reload carry this object as source and are ignored here.
    if (info.source == this) return;
    // The item is written when the outermost batch ends, with no parameter
    // locked: another instance's reload locks its own parameter then. One
    // queued write carries any number of changes made before it runs.
    if (!mStorePending.exchange(true, std::memory_order_acq_rel)) collector->queueNotification(this, 0, 0.0);
}

void CAudioParamCollector::CSharedParam::deliverNotification(std::uint32_t, double) {
    // The flag is cleared before the value is read, so a write arriving after this point queues a
    // fresh notification and is not lost.
    mStorePending.store(false, std::memory_order_release);
    if (!store || !parameter) return;
    std::int32_t dataType = -1;
    CString text;
    CByteBuffer bytes;
    {
        // Only the parameter mutex is held while the value is read and formatted; the store is
        // written after it is released.
        CScopedLock<CRecursiveMutex> guard(parameter->mutex);
        const CAudioParamStorage& values = parameter->values;
        // Nothing is written for an unformatted parameter or one with no element in group 0.
        if (!values.isFormatted() || values.getGroupCount() < 1 || values.getElementCount(0) < 1) return;
        const double v = values.getGroupValues(0)[0];
        dataType = values.getFormat().dataType;
        if (dataType == CAudioParamFormat::kTypeFloat) {
            const CAudioParamInfo* info = parameter->info;
            if (!info || info->converters.count() < 1 || !info->converters[0]) return;
            text = info->converters[0]->valueToText(*info, 0, &values.getData(), CAudioParamConverter::kFormFull, v);
        } else if (dataType == CAudioParamFormat::kTypeString) {
            text = values.getData().getString(CAudioParamValueBlock::idOf(v));
        } else {
            bytes = values.getData().getRaw(CAudioParamValueBlock::idOf(v));
        }
    }
    // The write names this object as source, so onSharedItemChanged does not reload from it.
    if (dataType == CAudioParamFormat::kTypeRaw) store->write(dataName, bytes, this, CAudioParamSharedStore::kRawChunkId);
    else store->writeString(dataName, text, this);
}

void CAudioParamCollector::CSharedParam::onSharedItemChanged(void* source) {
    // Writes by any other source reload the parameter from the item.
    if (source != this) reload();
}
