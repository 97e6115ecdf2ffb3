/*
 * Records, merges and replays the undo state of one user action. recordBefore creates one record
 * per parameter and group on the first write only. recordAfter replaces that record's after side
 * on each later write. Item-typed values are cloned into the record's own item store, so their ids
 * stay valid after the parameter moves on. merge takes a newer action's after side when both
 * actions have the same shape. apply turns every record into a whole-group value block and writes
 * them all through one shared change list, which is then submitted to the collector.
 */
#include "Audio/CAudioParamUndoData.h"

#include <new>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Core/CMemPool.h"

namespace {

// Out-of-range groups are rejected before recordBefore touches the map, so they never leave an
// empty entry behind.
bool isRecordableGroup(std::int32_t group) { return group >= 0 && group < CAudioParamStorage::kMaxGroupCount; }

// The formats agree in what the recorded values depend on.
bool sameLayout(const CAudioParamFormat& a, const CAudioParamFormat& b) {
    // Only the fields that decide how the before and after arrays are laid out are compared;
    // recordAfter and merge refuse to combine arrays captured under layouts that differ in any of
    // them.
    return a.elementSize == b.elementSize && a.dataType == b.dataType && a.isSingleGroup == b.isSingleGroup &&
           a.isSingleElement == b.isSingleElement;
}

// Removes the items that ids name from store (item types only).
void removeItems(CAudioParamData& store, const CArray<double>& ids) {
    // Used to drop the previous after items before they are replaced, so the record's store does
    // not collect orphaned copies; the before items in the same store are not touched.
    for (double id : ids) store.removeItem(CAudioParamValueBlock::idOf(id));
}

// out becomes the group's current elements (none when absent); items are
// copied into store under new ids. Returns the element count.
std::int32_t captureGroup(const CAudioParamStorage& values, std::int32_t group, bool absent, CArray<double>& out,
                          CAudioParamData& store) {
    out.clear();
    // An absent group or an unformatted storage captures nothing and counts 0, which apply later
    // replays as a block of count 0 with resize set.
    if (absent || !values.isFormatted()) return 0;
    const std::int32_t n = values.getElementCount(group);
    const double* source = values.getGroupValues(group);
    if (n <= 0 || !source) return 0;
    const CAudioParamFormat& format = values.getFormat();
    // For item types each element adds one new id in store, so three text elements give three ids
    // in out. Numeric types copy count × elementSize raw doubles, so 4 elements of size 2 give 8
    // values.
    if (format.hasItems()) {
        out.reserve(n);
        for (std::int32_t e = 0; e < n; ++e)
            out.add(double(store.copyItem(CAudioParamValueBlock::idOf(source[e]), values.getData())));
    } else {
        out.addList(source, n * format.elementSize);
    }
    return n;
}

CAudioParamChangeList* newChangeList() {
    void* block = memAlloc(sizeof(CAudioParamChangeList));
    // Placement new on pool memory; a failed allocation yields null, and apply then returns
    // without writing anything.
    return block ? ::new (block) CAudioParamChangeList() : nullptr;
}

void deleteChangeList(CAudioParamChangeList* list) {
    if (!list) return;
    // The explicit destructor call pairs with the placement new before the memory goes back to the
    // pool.
    list->~CAudioParamChangeList();
    memFree(list);
}

}  // namespace

void CAudioParamUndoData::recordBefore(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                                       bool absent) {
    if (!isRecordableGroup(group)) return;
    CAudioParamUndoEntry& entry = entries.findOrInsert(fullName)->value;
    // An existing record means an earlier write in this action already captured the group; keeping
    // it preserves the state before the first write.
    if (entry.findRecord(std::uint32_t(group))) return;
    CAudioParamUndoRecord* record = entry.records.addNew();
    record->group = std::uint32_t(group);
    record->format = values.getFormat();
    record->beforeCount = captureGroup(values, group, absent, record->before, record->items);
    record->afterCount = 0;
}

void CAudioParamUndoData::recordAfter(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                                      bool absent) {
    if (!isRecordableGroup(group)) return;
    CAudioParamUndoEntry* entry = entries.findValue(fullName);
    CAudioParamUndoRecord* record = entry ? entry->findRecord(std::uint32_t(group)) : nullptr;
    // A layout change since recordBefore would leave after unreadable under record->format, so
    // that write is not recorded.
    if (!record || !sameLayout(record->format, values.getFormat())) return;
    if (record->format.hasItems()) removeItems(record->items, record->after);
    record->afterCount = captureGroup(values, group, absent, record->after, record->items);
}

bool CAudioParamUndoData::merge(const CAudioParamUndoData& newer) {
    // Every entry and record must have its match, and newer nothing more.
    std::int32_t matched = 0;
    // The first pass only checks, so a false return leaves this data untouched. Records are
    // compared by index, so the groups must also have been first written in the same order.
    for (auto* node = entries.first(); node; node = node->next()) {
        const CAudioParamUndoEntry* other = newer.entries.findValue(node->key);
        const COwnedArray<CAudioParamUndoRecord>& mine = node->value.records;
        if (!other || other->records.count() != mine.count()) return false;
        for (int i = 0; i < mine.count(); ++i) {
            const CAudioParamUndoRecord& a = mine[i];
            const CAudioParamUndoRecord& b = other->records[i];
            if (a.group != b.group || a.afterCount != b.afterCount || !sameLayout(a.format, b.format)) return false;
        }
        ++matched;
    }
    // Each entry of this data found its own key in newer, so equal counts mean newer holds no
    // extra entries.
    if (matched != newer.entries.count()) return false;

    // other cannot be null here, because the first pass already found it for every key.
    for (auto* node = entries.first(); node; node = node->next()) {
        const CAudioParamUndoEntry* other = newer.entries.findValue(node->key);
        COwnedArray<CAudioParamUndoRecord>& mine = node->value.records;
        for (int i = 0; i < mine.count(); ++i) {
            CAudioParamUndoRecord& a = mine[i];
            const CAudioParamUndoRecord& b = other->records[i];
            // Item ids of newer are cloned from b's store into a's store, because a's ids must
            // resolve in a's own items.
            if (a.format.hasItems()) {
                removeItems(a.items, a.after);
                a.after.clear();
                for (double id : b.after)
                    a.after.add(double(a.items.copyItem(CAudioParamValueBlock::idOf(id), b.items)));
            } else {
                a.after = b.after;
            }
            a.afterCount = b.afterCount;
        }
    }
    return true;
}

void CAudioParamUndoData::applyBefore(CAudioParamCollector* collector) { apply(collector, false); }

void CAudioParamUndoData::applyAfter(CAudioParamCollector* collector) { apply(collector, true); }

void CAudioParamUndoData::apply(CAudioParamCollector* collector, bool after) {
    if (!collector) return;
    CAudioParamChangeList* list = newChangeList();
    if (!list) return;
    for (auto* node = entries.first(); node; node = node->next()) {
        CAudioParam* parameter = collector->getParam(node->key);
        for (CAudioParamUndoRecord* record : node->value.records) {
            if (!record) continue;
            const CArray<double>& values = after ? record->after : record->before;
            CAudioParamValueBlock block;
            block.group = std::int32_t(record->group);
            block.first = 0;
            // first 0 with resize set makes the block stand for the whole group, replayed at the
            // recorded element count.
            block.count = after ? record->afterCount : record->beforeCount;
            block.resize = true;
            // Marks this undo data as the change's originator.
            block.source = this;
            block.format = record->format;
            block.values = block.count > 0 ? values.data() : nullptr;
            // The ids in values resolve in the record's own store, not in the parameter's store.
            block.data = &record->items;
            // context.undo stays null, so replaying an action records nothing new.
            CAudioParamWriteContext context;
            context.changes = list;
            parameter->setValues(block, nullptr, context);
        }
    }
    // The collector either takes the list object over (list becomes null)
    // or moves the records out and leaves it to us.
    collector->submitChangeList(list);
    // Only a list the collector did not take over reaches this point; it is emptied and returned
    // to the pool.
    if (list) {
        list->clear();
        deleteChangeList(list);
    }
}

void CAudioParamUndoData::collectEntries(CArray<CMap<std::int64_t, CAudioParam*>*>& out) {
    out.clear();
    for (auto* node = entries.first(); node; node = node->next()) out.add(&node->value.editMarks);
}

std::int32_t CAudioParamUndoData::getRecordCount() const {
    std::int32_t count = 0;
    // The sum of the records of all parameters, so a parameter with three written groups counts 3.
    for (auto* node = entries.first(); node; node = node->next()) count += node->value.records.count();
    return count;
}
