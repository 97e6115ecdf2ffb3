#pragma once

#include <cstdint>

#include "Audio/CAudioParamUndoEntry.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CAudioParam;
class CAudioParamCollector;
class CAudioParamStorage;

// The undo data of one user action (a knob drag, a preset activation, ...):
// per parameter and group the values before the action and after its latest
// write. Parameter writes record into it while the action runs (the write
// context's undo); submitted to the undo history it becomes one entry, or is
// merged into the previous one.
//
// It has no lock of its own: the recording calls run under the lock of the
// parameter written, and the creator keeps the data away from other threads
// until it is submitted.
class CAudioParamUndoData : public CCheckedObject, public CAudioParamUndoRecorder {
public:
    CAudioParamUndoData() = default;
    CAudioParamUndoData(const CString& title, bool mergeable, std::int32_t key)
        : name(title), isMergeable(mergeable), mergeKey(key) {}
    // Deep copy: entries with their records, values, items and edit marks.
    CAudioParamUndoData(const CAudioParamUndoData& source) = default;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;
    ~CAudioParamUndoData() override = default;

    // Adds a record of the group with its current elements, unless the
    // parameter has one for the group already (which then keeps the state
    // before the action's first write). absent: the group does not exist
    // yet. Groups outside 0 .. 9998 are not recorded.
    void recordBefore(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                      bool absent) override;
    // Replaces the record's after values by the group's current elements
    // (none when absent). Nothing when there is no record, or when the
    // storage's format is no longer the record's.
    void recordAfter(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                     bool absent) override;

    // Takes newer's after values when both actions wrote exactly the same
    // parameters and groups with the same formats and after counts; false
    // (nothing changed) otherwise. This data keeps its name and before
    // values, so undoing it returns to the state before the first action.
    bool merge(const CAudioParamUndoData& newer);

    // Write the before (undo) or after (redo) values back into the live
    // parameters, through one change list handed to the audio side in one
    // piece. Nothing is recorded; filters run as for any write.
    void applyBefore(CAudioParamCollector* collector);
    void applyAfter(CAudioParamCollector* collector);

    // A pointer to each entry's edit marks, in entry order (the array is
    // cleared first).
    void collectEntries(CArray<CMap<std::int64_t, CAudioParam*>*>& out);

    // Records over all entries.
    std::int32_t getRecordCount() const;

    CString name;
    bool isMergeable = false;
    // Two mergeable actions merge only when their keys are equal; -1 for
    // creators that never merge.
    std::int32_t mergeKey = -1;
    // Key: the parameter's full name.
    CMap<CString, CAudioParamUndoEntry> entries;

private:
    void apply(CAudioParamCollector* collector, bool after);
};
