#pragma once

#include "Audio/CAudioParamChange.h"

class CAudioParam;

// Singly linked list of queued changes, in the order of the writes. The list
// owns its records. It does no locking: its owner guards it.
class CAudioParamChangeList {
public:
    CAudioParamChangeList() = default;
    ~CAudioParamChangeList() { clear(); }
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;

    bool isEmpty() const { return head == nullptr; }

    // Appends a record that the list takes over.
    void append(CAudioParamChange* change);
    // Destroys every record.
    void clear();

    // Folds block into the last record of parameter and the block's group
    // that no whole-storage record of parameter follows; true when folded (the
    // caller then discards its own record). Whole-storage blocks never fold.
    bool mergeChange(CAudioParam* parameter, const CAudioParamValueBlock& block);
    // Moves every record of other to the end of this list, folding each into
    // a matching record where possible; other is left empty.
    void mergeList(CAudioParamChangeList& other);
    // Moves other's records to the end of this list without folding; other is
    // left empty.
    void appendList(CAudioParamChangeList& other);

    CAudioParamChange* head = nullptr;
    CAudioParamChange* tail = nullptr;
};
