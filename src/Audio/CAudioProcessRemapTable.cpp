/*
 * Keeps per-old-name registration counts under mMutex; add also passes the pair to the collector
 * once the lock is released.
 */
#include "Audio/CAudioProcessRemapTable.h"

#include "Audio/CAudioParamCollector.h"
#include "Core/CScopedLock.h"

void CAudioProcessRemapTable::add(CAudioParamCollector* collector, const CString& oldName, const CString& newName) {
    {
        CScopedLock<CMutex> guard(mMutex);
        // A second add for the same old name overwrites newName and raises the count: adding a->b
        // then a->c leaves count 2 and new name c.
        CAudioProcessRemapEntry& entry = mEntries.findOrInsert(oldName)->value;
        entry.newName = newName;
        ++entry.count;
    }
    // The collector refuses a pair that would close a cycle; the pair is
    // still counted, so that giving it back stays balanced.
    if (collector) collector->addParamRemap(oldName, newName);
}

void CAudioProcessRemapTable::release(const CString& oldName) {
    CScopedLock<CMutex> guard(mMutex);
    auto* node = mEntries.find(oldName);
    if (!node) return;
    // Example: count 2 becomes 1 and the entry stays; the next release erases it. An unknown name
    // is ignored.
    if (node->value.count > 1) {
        --node->value.count;
        return;
    }
    mEntries.eraseNode(node);
}

std::uint32_t CAudioProcessRemapTable::count(const CString& oldName) {
    CScopedLock<CMutex> guard(mMutex);
    const CAudioProcessRemapEntry* entry = mEntries.findValue(oldName);
    return entry ? entry->count : 0;
}

CString CAudioProcessRemapTable::newName(const CString& oldName) {
    CScopedLock<CMutex> guard(mMutex);
    const CAudioProcessRemapEntry* entry = mEntries.findValue(oldName);
    return entry ? entry->newName : CString();
}

std::int32_t CAudioProcessRemapTable::entryCount() {
    CScopedLock<CMutex> guard(mMutex);
    return mEntries.count();
}
