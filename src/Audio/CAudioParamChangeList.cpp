/*
 * Keeps the queued change records as a singly linked list in write order and folds a new block
 * into an earlier record of the same parameter and group when that record's mergeValues accepts
 * it. Both folding paths stop at a whole-storage record: nothing queued before one can absorb a
 * later block. mergeList first records the current fold targets by parameter and group, then moves
 * the other list's records over one by one, deleting each that folds and appending each that does
 * not, so it becomes the target for the records after it.
 */
#include "Audio/CAudioParamChangeList.h"

#include "Core/CMap.h"

namespace {

// Parameter -> group -> the record a later change of that group may fold into.
using CChangeLookup = CMap<CAudioParam*, CMap<std::int32_t, CAudioParamChange*>>;

void noteChange(CChangeLookup& lookup, CAudioParamChange* change) {
    // A whole-storage record clears every group entry of its parameter and is not filed itself, so
    // no later record of that parameter folds into it or into anything before it.
    if (change->block.group == CAudioParamValueBlock::kWholeStorage) {
        // Nothing before a whole-storage change may receive later blocks.
        if (auto* groups = lookup.findValue(change->parameter)) groups->clear();
        return;
    }
    lookup[change->parameter][change->block.group] = change;
}

}  // namespace

void CAudioParamChangeList::append(CAudioParamChange* change) {
    change->next = nullptr;
    if (tail) tail->next = change;
    else head = change;
    tail = change;
}

void CAudioParamChangeList::clear() {
    CAudioParamChange* change = head;
    head = tail = nullptr;
    while (change) {
        CAudioParamChange* next = change->next;
        delete change;
        change = next;
    }
}

bool CAudioParamChangeList::mergeChange(CAudioParam* parameter, const CAudioParamValueBlock& block) {
    if (block.group == CAudioParamValueBlock::kWholeStorage) return false;
    CAudioParamChange* candidate = nullptr;
    for (CAudioParamChange* change = head; change; change = change->next) {
        if (change->parameter != parameter) continue;
        // The scan keeps the last record of the same group; a whole-storage record met after it
        // resets the candidate to null.
        if (change->block.group == CAudioParamValueBlock::kWholeStorage) candidate = nullptr;
        else if (change->block.group == block.group) candidate = change;
    }
    return candidate && candidate->mergeValues(block);
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& other) {
    if (!other.head) return;
    if (!head) {
        appendList(other);
        return;
    }
    CChangeLookup lookup;
    for (CAudioParamChange* change = head; change; change = change->next) noteChange(lookup, change);
    CAudioParamChange* change = other.head;
    // other is emptied at once; each of its records is then either deleted after folding or
    // appended here.
    other.head = other.tail = nullptr;
    while (change) {
        CAudioParamChange* next = change->next;
        CAudioParamChange* target = nullptr;
        if (auto* groups = lookup.findValue(change->parameter))
            if (auto* found = groups->findValue(change->block.group)) target = *found;
        if (target && target->mergeValues(change->block)) {
            delete change;
        } else {
            noteChange(lookup, change);
            append(change);
        }
        change = next;
    }
}

void CAudioParamChangeList::appendList(CAudioParamChangeList& other) {
    if (!other.head) return;
    if (tail) tail->next = other.head;
    else head = other.head;
    tail = other.tail;
    other.head = other.tail = nullptr;
}
