/*
 * Keeps a list of undo entries and a position, all under one recursive mutex. submit appends a new
 * entry or merges into the last one. setHistoryPosition walks the entries one at a time, applying
 * their before or after states through collector. exchangeHistory, clearHistory and copyHistory
 * move, delete or duplicate the whole history object. Every change except copyHistory, and a
 * setHistoryPosition call when asked to, ends with onHistoryChanged while the lock is still held.
 */
#include "Audio/CAudioParamUndo.h"

#include "Audio/CAudioParamUndoData.h"
#include "Core/CError.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"

const char* const CAudioParamUndo::kHistoryStartName = "Undo history start";

TRV_CLASS_INFO_BEGIN(CAudioParamUndo)
TRV_CLASS_INFO_END

CError* CAudioParamUndo::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    const std::int32_t count = getAttrInt("undo-count-max");
    // The attribute is honoured from 5 up: 3 gives 4, and 7 gives 7.
    maxCount = count >= 5 ? count : 4;
    return nullptr;
}

void CAudioParamUndo::onHistoryChanged() {}

void CAudioParamUndo::submit(CAudioParamUndoData* data) {
    if (!data) return;
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (data->getRecordCount() == 0) {
        delete data;
        return;
    }
    // The history is created only by the first action that recorded something. Every reader treats
    // a null history as no entries at position 0.
    if (!history) history.reset(ownedCreate<CAudioParamUndoHistory>());
    COwnedArray<CAudioParamUndoData>& entries = history->entries;
    std::int32_t& position = history->position;

    // Merging only at the end of the history: merged into an entry with a
    // redo tail behind it, the tail would later redo onto a state it was
    // not recorded from. A mergeable action after an undo therefore cuts the
    // tail and starts a new entry.
    if (data->isMergeable && position >= 1 && position == entries.count()) {
        CAudioParamUndoData* last = entries.at(position - 1);
        if (last && last->isMergeable && last->mergeKey == data->mergeKey && last->merge(*data)) {
            delete data;
            return;
        }
    }

    // Entries at index position and above are the undone ones. With 5 entries at position 3,
    // entries 4 and 3 are removed.
    for (std::int32_t i = entries.count() - 1; i >= position && i >= 0; --i) entries.remove(i);
    // An installed history may hold more entries than this one keeps.
    while (entries.count() > 0 && entries.count() >= maxCount) entries.remove(0);
    entries.addOwned(data);
    // The new entry counts as applied, so the current state is the end of the history.
    position = entries.count();
    onHistoryChanged();
}

void CAudioParamUndo::getHistory(CStringArray& names, std::int32_t* position) {
    names.clear();
    // Added before the lock, so names[0] is always the start state and names[i] is entry i - 1.
    // position therefore indexes names directly.
    names.addCopy(kHistoryStartName);
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (history)
        for (CAudioParamUndoData* entry : history->entries) names.addCopy(entry ? entry->name : CString::emptyString);
    if (position) *position = history ? history->position : 0;
}

void CAudioParamUndo::setHistoryPosition(std::int32_t target, bool notify) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (target < 0 || !history || target > history->entries.count() || target == history->position) return;
    COwnedArray<CAudioParamUndoData>& entries = history->entries;
    std::int32_t& position = history->position;
    // Undo: from position 3 to target 1, entries 2 and then 1 get applyBefore. A null entry is
    // skipped, but position still moves past it.
    while (position > target) {
        --position;
        if (CAudioParamUndoData* entry = entries.at(position)) entry->applyBefore(collector);
    }
    while (position < target) {
        // Redo applies the entry at the current position before counting it as applied.
        if (CAudioParamUndoData* entry = entries.at(position)) entry->applyAfter(collector);
        ++position;
    }
    if (notify) onHistoryChanged();
}

void CAudioParamUndo::exchangeHistory(COwnedPtr<CAudioParamUndoHistory>& holder,
                                      COwnedPtr<CAudioParamUndoHistory>* replacement) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // Taken out first, so that one holder passed twice swaps.
    CAudioParamUndoHistory* incoming = replacement ? replacement->release() : nullptr;
    holder.reset(history.release());
    history.reset(incoming);
    onHistoryChanged();
}

void CAudioParamUndo::clearHistory() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // Deletes the history object; the next non-empty submit creates a fresh one.
    history.reset();
    onHistoryChanged();
}

void CAudioParamUndo::copyHistory(COwnedPtr<CAudioParamUndoHistory>& holder) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // The copy is built by copy-constructing the history; a missing history leaves holder empty.
    holder.reset(history ? ownedCreate<CAudioParamUndoHistory>(*history) : nullptr);
}

std::int32_t CAudioParamUndo::getEntryCount() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return history ? history->entries.count() : 0;
}

std::int32_t CAudioParamUndo::getPosition() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return history ? history->position : 0;
}
